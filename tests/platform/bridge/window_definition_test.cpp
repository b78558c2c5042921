// Which window definitions the framework makes a window of: the fields it
// applies take any value, each of the others only its one value.

#include "platform/bridge/window_spec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace platform {
namespace {

// The baseline: a label and an inner size, with every other field at its default, which passes the
// check.
WindowSpec main_window() {
  WindowSpec window;
  window.label = "main";
  window.inner_size = {800, 600};
  return window;
}

// Every field set here is one the framework applies itself, so even non-default values must pass.
TEST(WindowDefinitionCheck, FieldsTheWindowAppliesTakeAnyValue) {
  WindowSpec window = main_window();
  window.min_inner_size = LogicalSize{400, 300};
  window.max_inner_size = LogicalSize{1600, 1200};
  window.x = 10;
  window.y = 20;
  window.center = true;
  window.visible = false;
  window.focus = false;
  window.focusable = false;
  window.maximized = true;
  window.fullscreen = true;
  window.resizable = false;
  window.closable = false;
  window.decorations = false;
  window.always_on_top = true;
  window.always_on_bottom = true;
  window.visible_on_all_workspaces = true;
  window.skip_taskbar = true;
  window.drag_drop_enabled = false;
  window.user_agent = "Agent/1";
  window.devtools = true;
  window.javascript_disabled = true;
  const Result<void> checked = check_window_definition(window);
  // The refusal text is streamed so that a failing check shows which field was refused.
  EXPECT_TRUE(checked.ok()) << checked.error();
}

// Each case moves one field of the baseline away from the only value the framework supports. The
// refusal must name the window label, the field and that value.
TEST(WindowDefinitionCheck, EveryOtherFieldHoldsItsOneValue) {
  EXPECT_TRUE(check_window_definition(main_window()).ok());
  struct Case {
    const char* field;
    std::function<void(WindowSpec&)> change;
    // The tail of the refusal: "as true" or "as false" for flags, and "unset" for texts that must
    // stay empty.
    const char* supported;
  };
  // Flags are set to the opposite of their one allowed value, and texts are given any content
  // where only unset is allowed.
  const Case cases[] = {
      {"prevent_overflow", [](WindowSpec& w) { w.prevent_overflow = true; }, "as false"},
      {"maximizable", [](WindowSpec& w) { w.maximizable = false; }, "as true"},
      {"minimizable", [](WindowSpec& w) { w.minimizable = false; }, "as true"},
      {"shadow", [](WindowSpec& w) { w.shadow = false; }, "as true"},
      {"transparent", [](WindowSpec& w) { w.transparent = true; }, "as false"},
      {"background_color", [](WindowSpec& w) { w.background_color = "#000000"; }, "unset"},
      {"theme", [](WindowSpec& w) { w.theme = "dark"; }, "unset"},
      {"hidden_title", [](WindowSpec& w) { w.hidden_title = true; }, "as false"},
      {"content_protected", [](WindowSpec& w) { w.content_protected = true; }, "as false"},
      {"parent", [](WindowSpec& w) { w.parent = "other"; }, "unset"},
      {"window_class", [](WindowSpec& w) { w.window_class = "Vantrel"; }, "unset"},
      {"proxy_url", [](WindowSpec& w) { w.proxy_url = "http://127.0.0.1:3128"; }, "unset"},
      {"zoom_hotkeys_enabled", [](WindowSpec& w) { w.zoom_hotkeys_enabled = true; }, "as false"},
      {"browser_extensions_enabled", [](WindowSpec& w) { w.browser_extensions_enabled = true; }, "as false"},
      {"use_https_scheme", [](WindowSpec& w) { w.use_https_scheme = true; }, "as false"},
      {"incognito", [](WindowSpec& w) { w.incognito = true; }, "as false"},
      {"data_directory", [](WindowSpec& w) { w.data_directory = "/tmp/data"; }, "unset"},
      {"data_store_identifier", [](WindowSpec& w) { w.data_store_identifier = "store"; }, "unset"},
      {"background_throttling", [](WindowSpec& w) { w.background_throttling = "disabled"; }, "unset"},
      {"allow_link_preview", [](WindowSpec& w) { w.allow_link_preview = false; }, "as true"},
      {"general_autofill", [](WindowSpec& w) { w.general_autofill = false; }, "as true"},
      {"additional_browser_args", [](WindowSpec& w) { w.additional_browser_args = "--flag"; }, "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // A fresh baseline per case leaves exactly one field off its value, so that field is the one
    // the refusal names.
    WindowSpec window = main_window();
    c.change(window);
    const Result<void> checked = check_window_definition(window);
    // The assert stops the case before error() is read from a Result that succeeded.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(),
              std::string("the window `main`: the framework supports `") + c.field + "` only " + c.supported);
  }
}

}  // namespace
}  // namespace platform
