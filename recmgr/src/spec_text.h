// The readable description of a creation specification (rmutil spec):
// parsed into the Create layout, and written back from it.
#ifndef RECMGR_SPEC_TEXT_H
#define RECMGR_SPEC_TEXT_H

#include <string>

#include "file_spec.h"

namespace recmgr {

// Parses a description; on failure answers false with `error` naming the line.
bool ParseSpecText(const std::string& text, std::string& specBytes, std::string& error);

// The description of a parsed specification (ParseSpecText gives it back).
std::string DescribeSpec(const FileSpec& spec);

// Comment lines (each starting with '#') for what the `size` bytes of a
// creation specification hold beyond what the description carries: a record
// count, distinct-value counts, non-zero reserved bytes, bytes after the
// `used` ones. Empty when there is nothing of the kind.
std::string DescribeUnusedBytes(const uint8_t* data, size_t size, const FileSpec& spec, size_t used);

}  // namespace recmgr

#endif
