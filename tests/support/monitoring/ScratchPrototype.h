#pragma once

// The distress-signal prototype configured as a host does it, for the tests: an empty
// tree, a fresh scratch folder for the files and the test's hook. The hook and the folder
// go with it.

#include "support/monitoring/distresssignal.h"

#include <boost/filesystem.hpp>

#include <utility>

namespace distress_test {

class ScratchPrototype
{
public:
    explicit ScratchPrototype(Tesmora::Common::DistressSignal::SaveHook hook)
        : folder(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("distress-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(folder);
        Tesmora::Common::DistressSignal& prototype = Tesmora::Common::DistressSignal::Prototype();
        prototype.m_tree.clear();
        prototype.m_path = folder;
        prototype.at_save_ = std::move(hook);
    }

    ~ScratchPrototype()
    {
        Tesmora::Common::DistressSignal::Prototype().at_save_ = Tesmora::Common::DistressSignal().at_save_;
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder, ignored);
    }

    ScratchPrototype(const ScratchPrototype&) = delete;
    ScratchPrototype& operator=(const ScratchPrototype&) = delete;

    const boost::filesystem::path folder;
};

}  // namespace distress_test
