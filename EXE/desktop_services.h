// The desktop's side of the host built-ins: the file dialogs and the
// opening of addresses through the window system (never a shell).
#pragma once
#include <QString>

#include "engine/services/host_services.h"

namespace kvx {

class QtDialogProvider : public DialogProvider {
public:
    bool openFile(const std::string& title, const std::string& filter, std::string* path) override;
    bool saveFile(const std::string& title, const std::string& defaultName, std::string* path) override;
};

class QtUrlOpener : public UrlOpener {
public:
    bool open(const std::string& url) override;
};

// Turns "description|patterns|...||" into the dialog's name filters
// ("description (*.a *.b);;...").
QString qtNameFilters(const std::string& filter);

}  // namespace kvx
