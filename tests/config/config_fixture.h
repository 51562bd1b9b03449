// A clean configuration state in a temporary directory that is also the
// current directory, with an environment of the test's own.
#pragma once

#include "../settings/settings_fixture.h"
#include "config/config_state.h"
#include "numbers/numbers_state.h"

namespace configtest {

class ConfigTest : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    config::ResetState();
    numbers::ResetState();
    SettingsTest::SetUp();
  }

  void TearDown() override {
    SettingsTest::TearDown();
    config::ResetState();
    numbers::ResetState();
  }
};

}  // namespace configtest
