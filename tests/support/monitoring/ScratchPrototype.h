#pragma once

// The distress-signal prototype configured as a host does it, for the tests: an empty
// tree, a fresh scratch folder for the files and the test's hook. The hook and the folder
// go with it.

#include "support/monitoring/distresssignal.h"

#include "TestFiles.h"

#include <boost/filesystem.hpp>

#include <utility>

namespace distress_test {

class ScratchPrototype
{
public:
    explicit ScratchPrototype(Tesmora::Common::DistressSignal::SaveHook hook)
    {
        Tesmora::Common::DistressSignal& prototype = Tesmora::Common::DistressSignal::Prototype();
        prototype.m_tree.clear();
        prototype.m_path = folder;
        prototype.at_save_ = std::move(hook);
    }

    ~ScratchPrototype()
    {
        Tesmora::Common::DistressSignal::Prototype().at_save_ = Tesmora::Common::DistressSignal().at_save_;
    }

    ScratchPrototype(const ScratchPrototype&) = delete;
    ScratchPrototype& operator=(const ScratchPrototype&) = delete;

    const testing_support::TempDir scratch;  // removed with its files
    const boost::filesystem::path folder{scratch.string()};
};

}  // namespace distress_test
