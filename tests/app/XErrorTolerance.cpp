// The framework installs an X error handler only in a real application, which these tests
// are not; without one Xlib ends the process on the first harmless error (the framework sets
// window-manager properties that a bare test display has never heard of). This gives the
// test executable the same tolerance the application has.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
class XErrorTolerance : public ::testing::Environment
{
public:
    void SetUp() override
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment (new XErrorTolerance());
} // namespace
