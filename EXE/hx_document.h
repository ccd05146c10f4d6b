// The document: the one running application (an instance of the
// application model) shown in the main window. It loads the package, keeps
// the instance id, redraws stale figures from the 10 ms timer, pushes
// repaints to the view, offers Reset Data, and on closing runs the
// terminate handlers and saves the number-display settings.
#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "EXE/engine_host.h"

namespace kvx {

class FigureView;

class HxDocument {
public:
    explicit HxDocument(EngineHost* host) : host_(host) {}

    int32_t instanceId() const { return instanceId_; }
    EngineHost* host() const { return host_; }
    AppBlockHeader* block() const { return host_ != nullptr ? host_->block() : nullptr; }

    void setView(FigureView* view) { view_ = view; }
    FigureView* view() const { return view_; }

    // Binds the document to the first instance of the block (after a load);
    // -1 without one.
    void attachFirstInstance();

    // The about text: title, package information and version, CR LF apart.
    std::string composeAboutText() const;
    // The application's title ("" without one).
    QString titleText() const;
    // The application's help text ("" without one).
    std::string helpText() const;
    // Called by refreshChangedViews when the instance's language-dependent
    // texts changed (the shell rebuilds menus, title and help).
    void setTextsChangedHandler(std::function<void()> handler) { textsChanged_ = std::move(handler); }
    // The user-interface option bits of the instance (-1: no instance).
    int32_t uiOptions() const;

    // The 10 ms step: clears the loading flag and redraws stale lists.
    void periodicUpdate();
    // Repaints the views of instances that asked for one.
    void refreshChangedViews();
    // Reset Data: the instance's initial values, redrawn. 0 or the code.
    int32_t resetData();
    bool canResetData() const;

    // The modified flag: set by releases and double clicks in the view,
    // cleared by Reset Data.
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

    // Terminate handlers and display settings; runs once, when the main
    // window closes (a start that ends without a window writes nothing).
    void close();

private:
    EngineHost* host_;
    FigureView* view_ = nullptr;
    int32_t instanceId_ = -1;
    bool closed_ = false;
    std::function<void()> textsChanged_;
    bool modified_ = false;
};

}  // namespace kvx
