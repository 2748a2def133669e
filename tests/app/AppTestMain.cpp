#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

// The X libraries keep some memory to the end of the process; the framework opens and closes them
// at run time, which would leave the leak checker without their names.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\nleak:libXext.so\nleak:libXrandr.so\nleak:libXcursor.so\nleak:libXinerama.so\n"
           "leak:libXrender.so\nleak:libfontconfig.so\n";
}

namespace
{
void keepXLibrariesLoaded()
{
    for (const char* name : {"libX11.so.6", "libXext.so.6", "libXrandr.so.2", "libXcursor.so.1",
                             "libXinerama.so.1", "libXrender.so.1"})
        dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
} // namespace
#endif

// The editor's tests need the framework's message thread and a display (a virtual one in CI).
int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    keepXLibrariesLoaded();
#endif
    // The framework keeps X errors (such as hints that a server without a window manager does not
    // know) from ending the program only inside an application; these tests run as one.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
