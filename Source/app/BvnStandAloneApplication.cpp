#include "app/BvnStandAloneApplication.h"

#include "app/BvnMainWindow.h"
#include "app/MainComponent.h"
#include "engine/RegularFile.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const char* const filterMidiChannelKey = "filter_midi_chanel";
const char* const midiChannelKey = "midi_chanel";
const char* const filterMidiRangeKey = "filter_midi_range";
const char* const highestNoteKey = "highest_note";
const char* const lowestNoteKey = "lowest_note";
const char* const audioDeviceStateKey = "audioDeviceState";

#if JUCE_LINUX || JUCE_BSD
void ignoreMessage(const char*) {}

// Without a JACK server, the JACK library prints its failed connection attempts to the console while
// the device manager looks for devices; a device that does not open is passed over silently.
void silenceJackLibrary()
{
    void* library = dlopen("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        return;
    using SetMessageFunction = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto* set = reinterpret_cast<SetMessageFunction>(dlsym(library, name)))
            set(ignoreMessage);
    // The library stays loaded: the framework opens it too, and it keeps the functions set here.
}
#endif
} // namespace

// The desktop asks a program to close with SIGTERM (at log-out, for instance).  The handler only
// writes a byte into a pipe; the message loop reads it and asks the application to quit, so that the
// settings are stored as when the window is closed.
class BvnStandAloneApplication::TerminationRequest
{
public:
    explicit TerminationRequest(BvnStandAloneApplication& application)
    {
#if JUCE_LINUX || JUCE_BSD
        if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            pipeEnds[0] = pipeEnds[1] = -1;
            return;
        }
        writeEnd = pipeEnds[1];
        juce::LinuxEventLoop::registerFdCallback(pipeEnds[0],
                                                 [this, &application](int fd)
                                                 {
                                                     char bytes[16];
                                                     while (read(fd, bytes, sizeof(bytes)) > 0)
                                                     {
                                                     }
                                                     if (!quitRequested)
                                                     {
                                                         quitRequested = true;
                                                         application.systemRequestedQuit();
                                                     }
                                                 });

        struct sigaction action = {};
        action.sa_handler = handleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed = sigaction(SIGTERM, &action, &previousAction) == 0;
#else
        juce::ignoreUnused(application);
#endif
    }

    ~TerminationRequest()
    {
#if JUCE_LINUX || JUCE_BSD
        if (installed)
            sigaction(SIGTERM, &previousAction, nullptr);
        if (pipeEnds[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(pipeEnds[0]);
            writeEnd = -1;
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
#endif
    }

private:
#if JUCE_LINUX || JUCE_BSD
    static void handleSignal(int)
    {
        const int savedErrno = errno;
        if (writeEnd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] auto written = write(writeEnd, &byte, 1);
        }
        errno = savedErrno;
    }

    static inline volatile sig_atomic_t writeEnd = -1;
    int pipeEnds[2] = {-1, -1};
    struct sigaction previousAction = {};
    bool installed = false;
    bool quitRequested = false;
#endif

    JUCE_DECLARE_NON_COPYABLE(TerminationRequest)
};

BvnStandAloneApplication::BvnStandAloneApplication() = default;

BvnStandAloneApplication::~BvnStandAloneApplication() = default;

juce::PropertiesFile::Options BvnStandAloneApplication::settingsOptions(const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "settings";
#if JUCE_LINUX || JUCE_BSD
    // The framework would use ~/.<name>; the settings share the user presets' folder instead.
    options.folderName = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                             .getChildFile(applicationName)
                             .getFullPathName();
#else
    options.folderName = {};
#endif
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile* BvnStandAloneApplication::getSettings()
{
    if (appProperties == nullptr)
        return nullptr;
    return settingsInMemory != nullptr ? settingsInMemory.get() : appProperties->getUserSettings();
}

void BvnStandAloneApplication::openSettings()
{
    appProperties = std::make_unique<juce::ApplicationProperties>();
    const auto options = settingsOptions(getApplicationName());
    appProperties->setStorageParameters(options);
    // The framework opens the file with a blocking read whenever the name reaches something.  When
    // that is not a regular file (a FIFO would block start-up for ever) the settings start from
    // their defaults and are neither read from it nor saved over it: a settings file without a
    // name saves nothing.  A link to nothing is left to the framework, which does not read it.
    const auto file = options.getDefaultFile();
    if (file.exists() && kindOfFile(file) != FileKind::regular)
        settingsInMemory = std::make_unique<juce::PropertiesFile>(juce::File(), options);
    else
        appProperties->getUserSettings();
}

void BvnStandAloneApplication::initialise(const juce::String&)
{
    openSettings();

#if JUCE_LINUX || JUCE_BSD
    silenceJackLibrary();
#endif
    openAudioDevice();

    player = std::make_unique<MyAudioProcessorPlayer>();
    deviceManager->addAudioCallback(player.get());
    // The collector learns its rate when a device starts; without one it must still accept notes.
    if (deviceManager->getCurrentAudioDevice() == nullptr)
        player->getMidiMessageCollector().reset(44100.0);

    enableMidiInputs();
    createProcessor();
    loadMidiInFilterSettings();
    createMainWindow();
    registerMidiCallback();

    mainWindow->setApplicationCommandManagerToWatch(this);
    registerAllCommandsForTarget(mainWindow.get());
    getKeyMappings()->resetToDefaultMappings();

    terminationRequest = std::make_unique<TerminationRequest>(*this);
}

void BvnStandAloneApplication::openAudioDevice()
{
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    const std::unique_ptr<juce::XmlElement> state(getSettings()->getXmlValue(audioDeviceStateKey));
    deviceManager->initialise(0, numOutputChannels(), state.get(), true, {}, nullptr);
}

void BvnStandAloneApplication::enableMidiInputs()
{
    // By identifier: several inputs may share a name.
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        deviceManager->setMidiInputDeviceEnabled(device.identifier, true);
}

void BvnStandAloneApplication::loadMidiInFilterSettings()
{
    auto* settings = getSettings();
    auto* filter = getProcessor();
    if (filter == nullptr)
        return;
    filter->filterMidiChannel = settings->getBoolValue(filterMidiChannelKey, false);
    filter->midiChannel = settings->getIntValue(midiChannelKey, 1);
    filter->filterMidiRange = settings->getBoolValue(filterMidiRangeKey, false);
    filter->highestNote = settings->getIntValue(highestNoteKey, 127);
    filter->lowestNote = settings->getIntValue(lowestNoteKey, 0);
}

void BvnStandAloneApplication::registerMidiCallback()
{
    juce::MidiInputCallback* callback = nullptr;
    if (auto* content = dynamic_cast<MainComponent*>(mainWindow->getContentComponent()))
        callback = content->getMidiInputCallback();
    deviceManager->addMidiInputDeviceCallback({}, callback != nullptr ? callback : player.get());
}

void BvnStandAloneApplication::removeMidiCallbacks()
{
    if (auto* content = dynamic_cast<MainComponent*>(mainWindow->getContentComponent()))
        if (auto* callback = content->getMidiInputCallback())
            deviceManager->removeMidiInputDeviceCallback({}, callback);
    deviceManager->removeMidiInputDeviceCallback({}, player.get());
}

void BvnStandAloneApplication::storeMidiInFilterSettings()
{
    auto* settings = getSettings();
    auto* filter = getProcessor();
    if (filter == nullptr)
        return;
    settings->setValue(filterMidiChannelKey, filter->filterMidiChannel.load());
    settings->setValue(midiChannelKey, filter->midiChannel.load());
    settings->setValue(filterMidiRangeKey, filter->filterMidiRange.load());
    settings->setValue(highestNoteKey, filter->highestNote.load());
    settings->setValue(lowestNoteKey, filter->lowestNote.load());
}

void BvnStandAloneApplication::shutdown()
{
    if (appProperties != nullptr)
    {
        storeMidiInFilterSettings();
        if (deviceManager != nullptr)
        {
            const std::unique_ptr<juce::XmlElement> state(deviceManager->createStateXml());
            getSettings()->setValue(audioDeviceStateKey, state.get());
        }
        getSettings()->saveIfNeeded();
    }

    // No MIDI may reach the content once the window is being deleted.
    if (mainWindow != nullptr && deviceManager != nullptr)
        removeMidiCallbacks();

    // unique_ptr::reset clears each pointer before it deletes the object.
    mainWindow.reset();
    deviceManager.reset();
    player.reset();
    settingsInMemory.reset();
    appProperties.reset();

    terminationRequest.reset();
}
