// Pictures the program draws the same way at every start, kept in the user's cache folder between
// starts so that a start copies them instead of drawing them again. An entry is used only under the
// very key it was stored with, and the key holds everything that shapes the pixels: this program's
// build, the libraries that draw (Qt, FreeType, HarfBuzz, fontconfig), the font configuration with
// its font folders, the environment's Qt and language settings, and what the caller draws (its font
// and size).
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// The environment's settings that Qt, fontconfig and the choice of fallback fonts by language read,
// sorted. It reads the process environment: call it on the thread that may change that, not beside it.
std::vector<std::string> DrawingSettings();

// What shapes the pixels that Qt's raster engine draws in this process with those `settings`, as text;
// empty where it cannot be told, and then nothing is to be cached. Reads the font configuration: call
// it once that has been loaded.
std::string DrawingEnvironment(const std::vector<std::string>& settings);

// The picture stored in `file` under exactly `key`; a null image when the file is missing, unreadable,
// malformed or holds another key.
QImage ReadCachedPicture(const std::filesystem::path& file, std::string_view key);

// Stores `picture` (Format_RGB32) under `key` in `file`, whole or not at all: written beside it and
// renamed over it. The folder is made (mode 0700) where missing. False when it could not be stored.
bool StoreCachedPicture(const std::filesystem::path& file, std::string_view key, const QImage& picture);

// The file `name` in this user's cache folder ($XDG_CACHE_HOME/norvel, else ~/.cache/norvel); empty
// when there is none.
std::filesystem::path CachedPictureFile(std::string_view name);

}  // namespace norvel
