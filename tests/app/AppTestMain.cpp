#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The editor's tests need the framework's message thread and a display (a virtual one in CI).
int main(int argc, char** argv)
{
    // The framework keeps X errors (such as hints that a server without a window manager does not
    // know) from ending the program only inside an application; these tests run as one.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
