// Runs distress-signal operations for the tests, which start it under faketime to set
// its clock:
//   distress_probe throttle <store file> <code>...   prints "<held 0|1> <count>" per code
//   distress_probe signal <folder> <code>            writes a message signal, prints its path
//   distress_probe file <folder> <time> <code> <payload>
//                                                   writes a file signal, prints its path
//   distress_probe extract <target>                  installs the crash handler, prints the result
// The store file holds one "key<TAB>value" line per entry and is written back. A signal that
// cannot be written prints the error's text and ends the probe with 3.
#include "MemoryStorage.h"

#include "support/monitoring/distressmonitor.h"
#include "support/monitoring/distresssignal.h"

#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <iostream>
#include <string>

namespace {

using Tesmora::Common::DistressSignal;

void Load(const std::string& file, distress_test::MemoryStorage& storage)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            storage.entries[line.substr(0, tab)] = line.substr(tab + 1);
    }
}

bool Save(const std::string& file, const distress_test::MemoryStorage& storage)
{
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [key, value] : storage.entries)
        out << key << '\t' << value << '\n';
    return static_cast<bool>(out.flush());
}

int Throttle(int argc, char** argv)
{
    distress_test::MemoryStorage storage;
    Load(argv[2], storage);
    for (int i = 3; i < argc; ++i) {
        const auto [held, count] = DistressSignal::CheckThrottle(&storage, argv[i]);
        std::cout << held << ' ' << count << '\n';
    }
    return Save(argv[2], storage) ? 0 : 1;
}

// Signals go to `folder`, and each one handed over prints its path.
void PrintingPrototype(const char* folder)
{
    DistressSignal& prototype = DistressSignal::Prototype();
    prototype.m_path = folder;
    prototype.at_save_ = [](const std::string&, const DistressSignal& signal, unsigned long,
                            std::function<void()>) {
        std::cout << signal.m_path.string() << '\n';
        return true;
    };
}

int Signal(char** argv)
{
    PrintingPrototype(argv[2]);
    return DistressSignal::SendMessageSignal(argv[3], "probe", 1, [] {}) ? 0 : 1;
}

int FileSignal(char** argv)
{
    PrintingPrototype(argv[2]);
    return DistressSignal::CreateFromFile(std::stol(argv[3]), argv[4], argv[5], {}) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "throttle" && argc >= 3)
        return Throttle(argc, argv);
    if (command == "signal" && argc == 4)
        return Signal(argv);
    if (command == "file" && argc == 6)
        return FileSignal(argv);
    if (command == "extract" && argc == 3) {
        const QString target = QString::fromLocal8Bit(argv[2]);
        const bool installed = Tesmora::Common::DistressMonitor::ExtractCrashpadHandler(target);
        std::cout << (installed ? "true" : "false") << '\n';
        return 0;
    }
    std::cerr << "usage: distress_probe throttle <store> <code>... | signal <folder> <code> |"
                 " file <folder> <time> <code> <payload> | extract <target>\n";
    return 2;
} catch (const boost::property_tree::json_parser_error& error) {
    std::cout << error.message() << '\n';
    return 3;
}
