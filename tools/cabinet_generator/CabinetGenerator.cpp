// Writes the stand-in cabinet archives (".vqc") into a folder: tavrel_cabinet_generator <folder>.

#include "tools/cabinet_generator/CabinetSynthesis.h"

#include <cstdio>

// Returns 2 for a wrong argument count and 1 at the first archive that cannot be written, keeping
// those already finished. The output folder must exist, as nothing here creates it; existing
// archives of the same name are replaced.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string const folder = argv[1];
    for (CabinetSynthesis::Design const& design : CabinetSynthesis::factoryDesigns())
    {
        std::string const path = folder + "/" + design.name + ".vqc";
        if (!CabinetArchiveWriter::writeZip(path, CabinetSynthesis::archiveEntries(design)))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
