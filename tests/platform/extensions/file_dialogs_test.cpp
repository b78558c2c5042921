/*
 * Tests that DialogCommands turns the page's "open" and "save" calls into a FileDialogRequest for
 * an injected chooser, and answers with what the chooser picked. FakeChooser stands in for the
 * native dialog: it stores each request it gets and calls back at once, so every answer is already
 * captured when handle returns. Ill-typed options must be refused before the chooser is asked at
 * all, and names other than open and save are left unclaimed.
 */
#include "platform/extensions/file_dialogs.h"

#include <gtest/gtest.h>

#include "call_fixture.h"

namespace {

using nlohmann::json;
using platform::FileDialogPicked;
using platform::FileDialogRequest;

// A chooser that records what it was asked and answers at once.
struct FakeChooser {
  // Handed to the callback unchanged; an empty optional stands for a cancelled dialog.
  FileDialogPicked answer;
  // Overwritten by each request, so it holds only the latest one.
  std::optional<FileDialogRequest> seen;
  platform::FileChooser chooser() {
    return [this](const FileDialogRequest& request, std::function<void(FileDialogPicked)> done) {
      seen = request;
      done(answer);
    };
  }
};

TEST(FileDialogs, OptionsReachTheChooser) {
  FakeChooser fake;
  platform::DialogCommands dialogs(std::make_shared<platform::FsScope>(), fake.chooser());

  auto open = testing_calls::make_call(
      "dialog", "open",
      {{"options",
        {{"multiple", false},
         {"directory", false},
         {"title", "Modell waehlen"},
         {"filters", json::array({{{"name", "GGUF"}, {"extensions", json::array({"gguf", "bin"})}}})}}}});
  // True means the command was claimed; the answer itself goes through the call's responder.
  ASSERT_TRUE(dialogs.handle(open.call));
  ASSERT_TRUE(fake.seen);
  EXPECT_EQ(fake.seen->kind, FileDialogRequest::Kind::Open);
  EXPECT_FALSE(fake.seen->directory);
  EXPECT_EQ(fake.seen->title, "Modell waehlen");
  ASSERT_EQ(fake.seen->filters.size(), 1u);
  EXPECT_EQ(fake.seen->filters[0].name, "GGUF");
  EXPECT_EQ(fake.seen->filters[0].extensions, (std::vector<std::string>{"gguf", "bin"}));
  EXPECT_EQ(fake.seen->window_label, "main");

  // Only directory is given here, so the check is that this single flag reaches the request.
  auto folder = testing_calls::make_call("dialog", "open", {{"options", {{"directory", true}}}});
  ASSERT_TRUE(dialogs.handle(folder.call));
  EXPECT_TRUE(fake.seen->directory);

  auto save = testing_calls::make_call("dialog", "save", {{"options", {{"defaultPath", "chat-1.md"}}}});
  ASSERT_TRUE(dialogs.handle(save.call));
  EXPECT_EQ(fake.seen->kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(fake.seen->default_path, "chat-1.md");
}

TEST(FileDialogs, AnswersThePickedPathOrNull) {
  struct Case {
    const char* command;
    json options;
    FileDialogPicked picked;
    json expected;
  };
  // A single pick answers a bare string, a multiple pick an array, and a cancelled dialog
  // (nullopt) null, for either command.
  const Case cases[] = {
      {"save", json::object(), std::vector<std::string>{"/srv/chat.md"}, "/srv/chat.md"},
      {"save", json::object(), std::nullopt, nullptr},
      {"open", {{"directory", true}}, std::vector<std::string>{"/srv/project"}, "/srv/project"},
      {"open", {{"multiple", true}}, std::vector<std::string>{"/a", "/b"}, json::array({"/a", "/b"})},
      {"open", {{"multiple", true}}, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    FakeChooser fake{c.picked, {}};
    platform::DialogCommands dialogs(std::make_shared<platform::FsScope>(), fake.chooser());
    auto call = testing_calls::make_call("dialog", c.command, {{"options", c.options}});
    ASSERT_TRUE(dialogs.handle(call.call));
    ASSERT_TRUE(call.json()) << call.error();
    EXPECT_EQ(*call.json(), c.expected);
  }
}

TEST(FileDialogs, IllTypedOptionsAreRefusedWithoutADialog) {
  FakeChooser fake;
  platform::DialogCommands dialogs(std::make_shared<platform::FsScope>(), fake.chooser());
  // A number as title, a text as directory, a filter given as a bare string, and options that are
  // no object at all: each must be answered with an error.
  for (const json& options :
       {json{{"title", 3}}, json{{"directory", "yes"}}, json{{"filters", json::array({"txt"})}}, json("text")}) {
    SCOPED_TRACE(options.dump());
    auto call = testing_calls::make_call("dialog", "open", {{"options", options}});
    ASSERT_TRUE(dialogs.handle(call.call));
    EXPECT_FALSE(call.error().empty());
  }
  // The chooser never saw a request, so the types are checked before any dialog could open.
  EXPECT_FALSE(fake.seen);
  auto message = testing_calls::make_call("dialog", "message");
  EXPECT_FALSE(dialogs.handle(message.call));
}

}  // namespace
