/*
 * Starts the program with TessalyStandAloneApplication as its application class.
 */
#include "app/TessalyStandAloneApplication.h"

START_JUCE_APPLICATION(TessalyStandAloneApplication)
