#pragma once
// The manifest that lists what goes into an executable's ".rsrc" section. One entry per line:
//
//   STRINGTABLE  strings.txt               texts: one "id text" line each, text quoted
//   TYPE  ID  FORMAT  source               one resource
//
// TYPE is RCDATA, an integer or a name; ID an integer or a name. FORMAT says how source becomes
// the resource's bytes: FILE (as is), SETTINGS (a values file made into the settings block),
// IMAGEPACK (an image list made into the image pack). Relative sources start at the manifest's
// folder. Blank lines and lines starting with "#" are ignored.

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/os/Resources.h"

// The texts of a string table file, in file order. Raises Exception naming the line at fault.
std::vector<std::pair<int, String>> ReadStringTable(const std::filesystem::path& path);

// The resources a manifest lists. Every file read is added to inputs. Raises Exception naming the
// line at fault.
std::vector<ResourceItem> ReadResourceManifest(const std::filesystem::path& path,
                                               std::vector<std::filesystem::path>& inputs);
