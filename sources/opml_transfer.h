#pragma once

#include "sources/opml.h"

#include <string>

namespace velmora::sources {

/// What writing the catalogue to an OPML file did.
struct ExportOutcome {
    int sources = 0;
    int rules = 0;
    std::string error; ///< "" when the file was written
};

/// Writes every catalogue row and rule of cd.cfg to an OPML file, replacing it
/// whole or not at all. Opens its own connection: any thread may call it.
ExportOutcome ExportCatalogue(const std::string& catalogueFile, const std::string& opmlFile);

/// What reading an OPML file into the catalogue did.
struct ImportOutcome {
    ImportPlan plan;   ///< what was added, and what was left out and why
    std::string error; ///< why nothing was added: the file, or the database
};

/// Reads an OPML file (refusing one larger than kMaxOpmlBytes) and adds the sources
/// and rules PlanImport lets in to cd.cfg in one transaction. Runs and fetches
/// nothing. Opens its own connection: any thread may call it.
ImportOutcome ImportCatalogue(const std::string& catalogueFile, const std::string& opmlFile);

} // namespace velmora::sources
