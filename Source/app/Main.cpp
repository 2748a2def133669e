#include "app/TessalyAudioProcessorWithEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Start-up placeholder: an empty main window over a processor.
class TessalyStandAloneApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tessaly"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        processor = std::make_unique<TessalyAudioProcessorWithEditor>();
        window = std::make_unique<MainWindow>();
    }

    void shutdown() override
    {
        window.reset();
        processor.reset();
    }

private:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow() : DocumentWindow("Tessaly", juce::Colours::darkgrey, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar(true);
            setSize(1280, 631);
            setVisible(true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    std::unique_ptr<TessalyAudioProcessorWithEditor> processor;
    std::unique_ptr<MainWindow> window;
};

START_JUCE_APPLICATION(TessalyStandAloneApplication)
