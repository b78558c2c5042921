// WebKit's JavaScript engine is built without RTTI and carries its own weak
// copies of the standard library's inline code. Our builds must not let their
// (possibly instrumented) copies stand in for the engine's: the sanitizer's
// type check would then reject the engine's objects while it tears a virtual
// machine down, ending the program (the page shows as crashed).

#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

template <class T>
std::shared_ptr<T> owned(T* object) {
  return std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); });
}

TEST(JavaScriptEngineTeardown, ContextsComeAndGoWithTheirVirtualMachines) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto machine = owned(jsc_virtual_machine_new());
    auto context = owned(jsc_context_new_with_virtual_machine(machine.get()));
    auto value = owned(jsc_context_evaluate(context.get(), "[1, 2, 3].map((x) => x * 2).join()", -1));
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
    EXPECT_EQ(std::string(text.get()), "2,4,6");
    // The last references go here; the machine is destroyed with them.
    value.reset();
    context.reset();
    machine.reset();
  }
}

}  // namespace
