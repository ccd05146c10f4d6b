// Services that only the shell can give the host built-ins: the file
// dialogs and the opening of web addresses and documents. The shell
// installs its providers at start-up; tests install their own. Without a
// provider the dialogs answer Cancel and nothing is opened.
#pragma once
#include <string>

namespace kvx {

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // The Open dialog (the chosen file must exist). `filter` is empty or
    // "description|patterns|...||" as the built-ins compose it. True and
    // the chosen path (UTF-8) on OK.
    virtual bool openFile(const std::string& title, const std::string& filter, std::string* path) = 0;
    // The Save dialog with a proposed file name (prompts before
    // overwriting). True and the chosen path on OK.
    virtual bool saveFile(const std::string& title, const std::string& defaultName, std::string* path) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands an address whose scheme the caller has accepted to the desktop;
    // true when the desktop took it.
    virtual bool open(const std::string& url) = 0;
};

// The providers in use (null: none); the caller keeps them alive.
void setDialogProvider(DialogProvider* provider);
DialogProvider* dialogProvider();
void setUrlOpener(UrlOpener* opener);
UrlOpener* urlOpener();

}  // namespace kvx
