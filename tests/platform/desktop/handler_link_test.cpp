// Handlers hold a link to their owner, not the owner itself: the web view's
// and the window's objects may outlive the records their handlers act on.

#include "platform/desktop/handler_link.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Link = platform::HandlerLink<int>;

void count_activation(GSimpleAction*, GVariant*, gpointer data) {
  if (int* count = Link::owner(data)) ++*count;
}

TEST(HandlerLink, ASignalAfterTheOwnerHasGoneFindsNothingAndEachShareGoesWithItsConnection) {
  GSimpleAction* action = g_simple_action_new("e2e", nullptr);
  int activations = 0;
  auto link = std::make_unique<Link>(&activations);
  link->connect(action, "activate", G_CALLBACK(count_activation));
  link->connect(action, "activate", G_CALLBACK(count_activation));
  gpointer scheme_data = link->share();  // as a URI scheme holds it, with Link::release
  EXPECT_EQ(link->shares(), 3);
  g_action_activate(G_ACTION(action), nullptr);
  EXPECT_EQ(activations, 2);

  const std::shared_ptr<int*> kept = link->handle();
  link.reset();  // the owner goes; its object and the scheme live on
  g_action_activate(G_ACTION(action), nullptr);
  EXPECT_EQ(activations, 2);
  EXPECT_EQ(Link::owner(scheme_data), nullptr);

  EXPECT_EQ(kept.use_count(), 4);
  g_object_unref(action);
  Link::release(scheme_data);
  EXPECT_EQ(kept.use_count(), 1);
}

}  // namespace
