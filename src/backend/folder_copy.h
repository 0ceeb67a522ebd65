// The one folder copy of the backend materialisation.
#pragma once

#include <string>

// Replaces `destination` with a recursive copy of `source`, keeping each
// file's permissions and copying links as links. The parent is created and
// the old destination removed first (both failures ignored). The copy is
// assembled beside the destination and moved into place only when complete,
// so an interrupted copy never leaves a folder that looks finished. On
// failure `errorDescription` receives the error's text and nothing is left.
bool replaceFolderWithCopy(const std::string& source, const std::string& destination, std::string& errorDescription);
