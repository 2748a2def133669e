// Writes the factory presets: each tools/presets/user<N>.txt becomes Source/resource/user<N>.tsl.
//   tessaly_preset_writer --sources DIR --out DIR
// With --check DIR instead of --out, compares the files it would write with those in DIR, byte for
// byte, and fails on any difference or on a .tsl file in DIR that has no source.
//
// A source holds one record per line, in the order of the file: the 4-letter tag, then a space and
// the payload (a text record with nothing after the tag holds the empty text). Blank lines and lines
// starting with '#' are comments.
//   text   PGNM WVFM FREQ RESO HELP VCO1..VCO9 EXP1..EXP9    the rest of the line, printable ASCII
//   int    CATG FACT FTYP POLY SPMN RELP                      a decimal integer
//   float  PORT POLS SLD1..SLD9                               a decimal number, stored as float32
//   curve  WAV1..9 GGG1..9 ENV1..9 REL1..9                    points "x y, x y, ..." on the curve's grid
// Factory presets hold no g or h texts, no retrigger switch and no volume: PTNG, PTNH, RTRG and VOLU
// are refused, and so is any record out of the order in which the chunk reader takes them.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
enum class Kind
{
    text,
    integer,
    real,
    curve
};

struct Grid
{
    int width, height;
};

// Position of a tag in the reader's order: fixed records one by one, then
// the formula group, then the slider and curve group.
constexpr int formulaGroup = 100;
constexpr int curveGroup = 101;

const std::vector<std::string> fixedOrder = {"PGNM", "CATG", "FACT", "WVFM", "FREQ", "RESO", "HELP",
                                             "FTYP", "POLY", "PORT", "SPMN", "RELP", "POLS"};

struct TagInfo
{
    Kind kind;
    int position;
    Grid grid{0, 0};
};

bool lookUpTag(const std::string& tag, TagInfo& info)
{
    for (size_t i = 0; i < fixedOrder.size(); ++i)
        if (tag == fixedOrder[i])
        {
            static const std::map<std::string, Kind> kinds = {
                {"PGNM", Kind::text}, {"CATG", Kind::integer}, {"FACT", Kind::integer},
                {"WVFM", Kind::text}, {"FREQ", Kind::text},    {"RESO", Kind::text},
                {"HELP", Kind::text}, {"FTYP", Kind::integer}, {"POLY", Kind::integer},
                {"PORT", Kind::real}, {"SPMN", Kind::integer}, {"RELP", Kind::integer},
                {"POLS", Kind::real}};
            info = {kinds.at(tag), (int)i};
            return true;
        }

    if (tag.size() != 4 || tag[3] < '1' || tag[3] > '9')
        return false;
    const std::string prefix = tag.substr(0, 3);
    if (prefix == "VCO" || prefix == "EXP")
        info = {Kind::text, formulaGroup};
    else if (prefix == "SLD")
        info = {Kind::real, curveGroup};
    else if (prefix == "WAV" || prefix == "GGG")
        info = {Kind::curve, curveGroup, {225, 201}};
    else if (prefix == "ENV")
        info = {Kind::curve, curveGroup, {173, 95}};
    else if (prefix == "REL")
        info = {Kind::curve, curveGroup, {38, 95}};
    else
        return false;
    return true;
}

void appendInt32(std::string& out, int32_t value)
{
    const auto u = (uint32_t)value;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back((char)((u >> shift) & 0xff));
}

bool parseInt(const std::string& text, int32_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = (int32_t)v;
    return true;
}

bool parseFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return errno == 0 && *end == 0;
}

struct Failure
{
    std::string message;
};

// Compiles one source into the bytes of its chunk; throws Failure.
std::string compileSource(const fs::path& source)
{
    std::ifstream in(source);
    if (!in)
        throw Failure{"cannot read " + source.string()};

    std::string out;
    int lastPosition = -1;
    int lineNumber = 0;
    std::string line;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = source.string() + ":" + std::to_string(lineNumber) + ": ";
        if (!line.empty() && line.back() == '\r')
            throw Failure{where + "carriage return"};
        if (line.empty() || line[0] == '#')
            continue;

        const std::string tag = line.substr(0, 4);
        TagInfo info{};
        if (tag.size() != 4 || !lookUpTag(tag, info))
            throw Failure{where + "unknown or refused tag \"" + tag + "\""};
        if (line.size() > 4 && line[4] != ' ')
            throw Failure{where + "a space must follow the tag"};
        const std::string payload = line.size() > 5 ? line.substr(5) : std::string();

        const bool grouped = info.position >= formulaGroup;
        if (info.position < lastPosition || (!grouped && info.position == lastPosition))
            throw Failure{where + tag + " out of the reader's order"};
        lastPosition = info.position;

        out += tag;
        switch (info.kind)
        {
        case Kind::text:
            for (char c : payload)
                if (c < 0x20 || c > 0x7e)
                    throw Failure{where + "texts are printable ASCII"};
            appendInt32(out, (int32_t)payload.size() + 1);
            out += payload;
            out.push_back(0);
            break;
        case Kind::integer:
        {
            int32_t value;
            if (!parseInt(payload, value))
                throw Failure{where + "not an integer: \"" + payload + "\""};
            appendInt32(out, value);
            break;
        }
        case Kind::real:
        {
            float value;
            if (!parseFloat(payload, value))
                throw Failure{where + "not a number: \"" + payload + "\""};
            int32_t bits;
            static_assert(sizeof(bits) == sizeof(value));
            std::memcpy(&bits, &value, sizeof(bits));
            appendInt32(out, bits);
            break;
        }
        case Kind::curve:
        {
            std::vector<std::pair<int32_t, int32_t>> points;
            std::stringstream list(payload);
            std::string item;
            while (std::getline(list, item, ','))
            {
                std::stringstream pair(item);
                long x, y;
                std::string rest;
                if (!(pair >> x >> y) || (pair >> rest))
                    throw Failure{where + "a point is \"column row\": \"" + item + "\""};
                if (x < 0 || x >= info.grid.width || y < 0 || y >= info.grid.height)
                    throw Failure{where + "point off the grid: \"" + item + "\""};
                if (!points.empty() && x < points.back().first)
                    throw Failure{where + "columns must not fall: \"" + item + "\""};
                points.emplace_back((int32_t)x, (int32_t)y);
            }
            if (points.size() < 2 || points.front().first != 0 || points.back().first != info.grid.width - 1)
                throw Failure{where + "a curve runs from column 0 to column " +
                              std::to_string(info.grid.width - 1)};
            appendInt32(out, (int32_t)points.size() * 8);
            for (const auto& [x, y] : points)
            {
                appendInt32(out, x);
                appendInt32(out, y);
            }
            break;
        }
        }
    }
    if (out.compare(0, 4, "PGNM") != 0)
        throw Failure{source.string() + ": a preset starts with PGNM and CATG"};
    return out;
}

bool readFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes = buffer.str();
    return true;
}

int usage()
{
    std::cerr << "usage: tessaly_preset_writer --sources DIR (--out DIR | --check DIR)\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    fs::path sources, outDir, checkDir;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--sources")
            sources = argv[i + 1];
        else if (option == "--out")
            outDir = argv[i + 1];
        else if (option == "--check")
            checkDir = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 != 1 || sources.empty() || outDir.empty() == checkDir.empty())
        return usage();

    std::map<std::string, std::string> chunks; // file name of the .tsl -> bytes
    try
    {
        for (const auto& entry : fs::directory_iterator(sources))
        {
            const fs::path path = entry.path();
            if (path.extension() != ".txt")
                continue;
            chunks[path.stem().string() + ".tsl"] = compileSource(path);
        }
    }
    catch (const Failure& failure)
    {
        std::cerr << failure.message << "\n";
        return 1;
    }
    catch (const fs::filesystem_error& error)
    {
        std::cerr << error.what() << "\n";
        return 1;
    }

    if (!outDir.empty())
    {
        for (const auto& [name, bytes] : chunks)
        {
            std::ofstream out(outDir / name, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), (std::streamsize)bytes.size());
            if (!out)
            {
                std::cerr << "cannot write " << (outDir / name).string() << "\n";
                return 1;
            }
        }
        std::cout << chunks.size() << " presets written to " << outDir.string() << "\n";
        return 0;
    }

    int differences = 0;
    for (const auto& [name, bytes] : chunks)
    {
        std::string committed;
        if (!readFile(checkDir / name, committed))
        {
            std::cerr << name << ": missing in " << checkDir.string() << "\n";
            ++differences;
        }
        else if (committed != bytes)
        {
            std::cerr << name << ": differs from its source\n";
            ++differences;
        }
    }
    for (const auto& entry : fs::directory_iterator(checkDir))
        if (entry.path().extension() == ".tsl" && chunks.count(entry.path().filename().string()) == 0)
        {
            std::cerr << entry.path().filename().string() << ": has no source\n";
            ++differences;
        }
    if (differences > 0)
        return 1;
    std::cout << chunks.size() << " presets match their sources\n";
    return 0;
}
