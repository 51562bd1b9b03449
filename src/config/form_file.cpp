/*
 * Loads the module's form file into the shared form model, which is cleared first. Blocks come in
 * a fixed order, and comment lines may come before each one: a header with the form count and the
 * field limit, one block per form with its fields, the browse count, and then one block per
 * browse. Reading stops after the last block or at the end of the file, so a short file leaves the
 * later blocks unset. A field count over the limit, a field too wide, or too many value bytes ends
 * the load with a status and a translated message.
 */
#include "config/form_file.h"

#include <algorithm>

#include "config/field_reader.h"
#include "config/form_model.h"
#include "config/language.h"
#include "config/session.h"
#include "config/session_settings.h"
#include "platform/system.h"

namespace config {

namespace {

// Room for the values of all fields together. A real form file needs a few
// kilobytes; a damaged one could otherwise ask for gigabytes of blanks.
constexpr size_t kMaxValueBytes = 16u << 20;

// The largest screen a form is drawn on: a value longer than its cells, or a
// width whose length + 1 (the line editor's one-row width) overflows 16 bits,
// cannot be shown or edited.
constexpr int kScreenCells = 80 * 25;

// The line and clear widths must lie in 0..32766 so that width + 1 still fits in 16 bits. The
// value width may be negative, but it must not exceed the 2000 cells of an 80 by 25 screen.
bool FieldTooWide(const FormField& field) {
  for (int16_t width : {field.FieldLineWidth, field.FieldClearWidth})
    if (width < 0 || width >= 32767) return true;
  return field.FieldWidth > kScreenCells;
}

LoadFormResult Failure(int16_t status, std::string message) {
  return LoadFormResult{status, std::move(message)};
}

}  // namespace

LoadFormResult LoadForm() {
  const SessionSettingsRecord& session = SessionSettings();
  // The path is built with backslashes in the program's code page; NativePath turns it into a
  // system path before the file is opened.
  const std::string path = session.RootDir + "FORMS\\" + session.ModuleName + ".JPN";
  FormModelRecord& model = FormModel();
  // The model is cleared before the file is opened, so a failed load leaves in the model only what
  // was read before the failure.
  model.Clear();

  settings::TextInput file(platform::NativePath(path));
  if (!file.Ok())
    return Failure(kFormFileNotOpened,
                   TranslateText("No es pot obrir el fitxer de formularis ") + ShownPath(path));
  FieldReader reader(file);

  // next names the block that the following pass reads; form and browse are 1-based counters of
  // the blocks read so far.
  enum class Block { Header, Form, BrowseCount, Browse, Done };
  Block next = Block::Header;
  int form = 1;
  int browse = 1;
  size_t valueBytes = 0;
  while (next != Block::Done && !reader.Ended()) {
    reader.SkipCommentLines();
    switch (next) {
      case Block::Header: {
        int16_t formCount = reader.ReadNumber();
        int16_t maxFields = reader.ReadNumber();
        model.CreateForms(formCount, maxFields);
        next = model.FormCount() > 0 ? Block::Form : Block::BrowseCount;
        break;
      }
      case Block::Form: {
        FormScreen& screen = model.Form(form);
        screen.FormKeys = reader.ReadText();
        screen.FormFieldCount = reader.ReadNumber();
        screen.FormNext = reader.ReadNumber();
        for (int16_t& side : screen.FormWindow) side = reader.ReadNumber();
        // This check comes before any of the form's fields are read, so a count above the header's
        // limit never reaches model.Field.
        if (screen.FormFieldCount > model.MaxFields())
          return Failure(kFormTooManyFields,
                         TranslateText("El formulari ") + std::to_string(form) +
                             TranslateText(" t\x82 m\x82s camps que el m\x85xim del fitxer de formularis ") +
                             ShownPath(path));
        // Field reading stops early if the file ends, and the form still counts as read.
        for (int k = 1; k <= screen.FormFieldCount && !reader.Ended(); ++k) {
          FormField& field = model.Field(form, k);
          field.FieldRow = reader.ReadNumber();
          field.FieldColumn = reader.ReadNumber();
          field.FieldLabel = TranslateText(reader.ReadText());
          field.FieldWidth = reader.ReadNumber();
          field.FieldLineWidth = reader.ReadNumber();
          field.FieldClearWidth = reader.ReadNumber();
          field.FieldFlags = reader.ReadNumber();
          field.FieldType = reader.ReadNumber();
          field.FieldBrowse = reader.ReadNumber();
          field.FieldChoices = TranslateText(reader.ReadText());
          // A negative width allocates nothing. The total runs across all forms: widths of 30 and
          // 50 on earlier fields make 80 bytes before this field's width is added.
          size_t width = static_cast<size_t>(std::max<int16_t>(field.FieldWidth, 0));
          valueBytes += width;
          if (valueBytes > kMaxValueBytes || FieldTooWide(field))
            return Failure(
                kFormFileTooLarge,
                TranslateText("El fitxer de formularis descriu camps massa llargs: ") + ShownPath(path));
          // The value is filled with blanks to its width only after the limits have passed.
          field.FieldValue.assign(width, ' ');
        }
        if (++form > model.FormCount()) next = Block::BrowseCount;
        break;
      }
      case Block::BrowseCount:
        model.CreateBrowses(reader.ReadNumber());
        next = model.BrowseCount() > 0 ? Block::Browse : Block::Done;
        break;
      case Block::Browse: {
        BrowseDefinition& definition = model.Browse(browse);
        definition.BrowseFile = reader.ReadNumber();
        definition.BrowseKey = reader.ReadNumber();
        definition.BrowseTop = reader.ReadNumber();
        definition.BrowseLeft = reader.ReadNumber();
        definition.BrowseBottom = reader.ReadNumber();
        definition.BrowseRight = reader.ReadNumber();
        definition.BrowseStartForm = reader.ReadNumber();
        definition.BrowseHeader = TranslateText(reader.ReadText());
        definition.BrowseNext = reader.ReadNumber();
        if (++browse > model.BrowseCount()) next = Block::Done;
        break;
      }
      case Block::Done:
        break;
    }
  }

  // This check runs only after all blocks are read: a header that leaves FormCount() at 0 jumps to
  // the browse count, and the browses are still read before the load fails here.
  if (model.FormCount() < 1)
    return Failure(kFormNoForms,
                   TranslateText("El fitxer de formularis no descriu cap formulari: ") + ShownPath(path));
  return LoadFormResult{};
}

}  // namespace config
