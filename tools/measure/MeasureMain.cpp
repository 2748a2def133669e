// tessaly_measure_presets: measures factory presets and writes the bank's table.
//   tessaly_measure_presets --measure N        one raw line for factory preset N
//   tessaly_measure_presets --measure N FILE   the same for the preset file FILE in place of preset N
//   tessaly_measure_presets --table FILE...    the table from raw lines

#include "PresetMeasure.h"

#include "engine/PresetStorage.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Three arguments measure a factory preset and four measure a preset file. Any other count
    // falls through to the usage message, with exit code 2.
    if (mode == "--measure" && (argc == 3 || argc == 4))
    {
        const int index = std::atoi(argv[2]);
        // The index is checked even when a file is given, because it becomes the result's index in
        // the table.
        if (index < 0 || index >= numFactoryPresets)
        {
            std::cerr << "no factory preset " << argv[2] << "\n";
            return 2;
        }
        if (argc == 3)
        {
            std::cout << PresetMeasure::toLine(PresetMeasure::measure(index)) << "\n";
            return 0;
        }
        // The file is read whole in binary mode and passed to measure in place of the stored
        // factory bytes. Empty content is rejected before anything is rendered.
        std::ifstream in(argv[3], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
        {
            std::cerr << "cannot read " << argv[3] << "\n";
            return 1;
        }
        if (bytes.empty())
        {
            std::cerr << argv[3] << " is empty or missing\n";
            return 1;
        }
        std::cout << PresetMeasure::toLine(PresetMeasure::measure(index, bytes)) << "\n";
        return 0;
    }
    if (mode == "--table" && argc > 2)
    {
        std::vector<PresetMeasure::Result> bank;
        for (int i = 2; i < argc; ++i)
        {
            std::ifstream in(argv[i]);
            // Blank lines are skipped. The first line fromLine cannot parse ends the run with exit
            // code 1, and the message quotes at most the line's first 40 characters.
            for (std::string line; std::getline(in, line);)
            {
                PresetMeasure::Result r;
                if (!line.empty() && !PresetMeasure::fromLine(line, r))
                {
                    std::cerr << argv[i] << ": cannot read \"" << line.substr(0, 40) << "\"\n";
                    return 1;
                }
                if (!line.empty())
                    bank.push_back(r);
            }
        }
        // table looks up each preset's neighbours by using their index as a position in the bank.
        // The results are therefore sorted by index, whatever order the files held them in.
        std::sort(bank.begin(), bank.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        std::cout << PresetMeasure::table(bank);
        return 0;
    }
    std::cerr << "usage: tessaly_measure_presets --measure N [FILE] | --table FILE...\n";
    return 2;
}
