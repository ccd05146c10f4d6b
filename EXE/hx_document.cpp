/*
 * Wraps engine queries on the host's block, keyed by the one instance id the document holds; until
 * attachFirstInstance finds an instance that id is -1, so the texts come back empty, uiOptions
 * gives -1, and Reset Data and the redraw steps do nothing. MainFrame's timer drives
 * periodicUpdate, whose redraws reach the view, while Reset Data clears the modified flag. close
 * runs the instance's closing and then saves the number-display settings.
 */
#include "EXE/hx_document.h"

#include "EXE/figure_view.h"
#include "EXE/qt_text.h"
#include "EXE/shell_settings.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/redraw.h"

namespace kvx {

void HxDocument::attachFirstInstance() {
    AppBlockHeader* b = block();
    // -1 when there is no block; otherwise findFirstAppInstance decides. The host window is marked
    // (value 1) only when a view is attached.
    instanceId_ = b != nullptr ? findFirstAppInstance(b) : -1;
    if (b != nullptr && instanceId_ >= 0 && view_ != nullptr) setInstanceHostWindow(instanceId_, b, 1);
}

namespace {

std::string instanceText(AppBlockHeader* block, int32_t id, char letter) {
    if (block == nullptr || id < 0) return {};
    const char* text = nullptr;
    int32_t length = 0;
    // Any failure, a null text or a length of 0 or less gives "". The length bounds the copy, so
    // the engine text needs no terminating NUL.
    if (getInstanceText(block, id, letter, &text, &length) != kOk || text == nullptr || length <= 0) return {};
    return std::string(text, static_cast<size_t>(length));
}

}  // namespace

std::string HxDocument::composeAboutText() const {
    const std::string title = instanceText(block(), instanceId_, 't');
    const std::string version = instanceText(block(), instanceId_, 'v');
    std::string about;
    // Example: title "Calc", package information "P" and version "1.0" give "Calc\r\nP\r\n1.0". An
    // empty title or version drops its line and its CR LF.
    if (!title.empty()) about += title + "\r\n";
    about += host_ != nullptr ? host_->packageInfo : std::string();
    if (!version.empty()) about += "\r\n" + version;
    return about;
}

std::string HxDocument::helpText() const { return instanceText(block(), instanceId_, 'h'); }

QString HxDocument::titleText() const { return qStringFromEngineText(instanceText(block(), instanceId_, 't')); }

int32_t HxDocument::uiOptions() const {
    const InstanceRecord* record = block() != nullptr ? findInstanceRecord(instanceId_, block()) : nullptr;
    return record != nullptr ? record->uiOptions : -1;
}

void HxDocument::periodicUpdate() {
    AppBlockHeader* b = block();
    int32_t* flags = b != nullptr ? findInstanceFlags(instanceId_, b) : nullptr;
    if (flags == nullptr) return;
    *flags &= ~kInstanceLoading;
    // The view is updated only when a redraw was asked for and the redraw returned kOk.
    if ((*flags & kInstanceRedraw) != 0 && redrawInstance(host_->holder(), instanceId_) == kOk && view_ != nullptr)
        view_->update();
}

void HxDocument::refreshChangedViews() {
    AppBlockHeader* b = block();
    if (b == nullptr) return;
    // Starting from -1, each call yields the next instance that wants a repaint, until a negative
    // id ends the loop.
    for (int32_t id = nextInstanceToRepaint(-1, b); id >= 0; id = nextInstanceToRepaint(id, b)) {
        int32_t window = 0;
        getInstanceHostWindow(id, b, &window);
        if (window != 0 && view_ != nullptr) view_->showChangedFigure();
        // Clearing the flag reports each change once. Only the document's own instance reaches the
        // handler.
        if (int32_t* flags = findInstanceFlags(id, b); flags != nullptr && (*flags & kInstanceTextsChanged) != 0) {
            *flags &= ~kInstanceTextsChanged;
            if (id == instanceId_ && textsChanged_) textsChanged_();
        }
    }
    // A language change need not ask for a repaint: its texts still change.
    if (int32_t* flags = findInstanceFlags(instanceId_, b); flags != nullptr && (*flags & kInstanceTextsChanged) != 0) {
        *flags &= ~kInstanceTextsChanged;
        if (textsChanged_) textsChanged_();
    }
}

bool HxDocument::canResetData() const {
    AppBlockHeader* b = block();
    if (b == nullptr || instanceId_ < 0) return false;
    int32_t position = -1;
    // Reset is possible only when the instance has a section record. The search starts from
    // position -1.
    return findNextRecord(b, instanceId_, &position, kRecSection) == kOk;
}

int32_t HxDocument::resetData() {
    // With nothing to reset, this counts as success.
    if (block() == nullptr || instanceId_ < 0) return kOk;
    const int32_t status = resetInstance(instanceId_, host_->holder());
    if (status != kOk) return status;
    redrawInstance(host_->holder(), instanceId_);
    if (view_ != nullptr) view_->update();
    // The modified flag is cleared only after a successful reset. The redraw's own status is not
    // checked.
    modified_ = false;
    return kOk;
}

void HxDocument::close() {
    // runHalvexon and MainFrame::closeEvent both call close, and this guard makes the second call
    // do nothing.
    if (closed_) return;
    closed_ = true;
    // These defaults are written when no block exists.
    char type = 'g', imag = 'j';
    int32_t digits = 4, loose = 0;
    if (block() != nullptr) {
        if (instanceId_ >= 0) closeInstance(host_->holder(), instanceId_);
        // The display settings are read after the instance was closed, so they are the values left
        // after its closing has run.
        const EngineContext* ctx = blockEngine(host_->block());
        type = ctx->displayStyle;
        imag = ctx->imaginaryUnit;
        digits = ctx->displayDigits;
        loose = ctx->displayLoose;
    }
    instanceId_ = -1;
    const auto store = openShellSettings();
    writeDisplaySettings(*store, type, digits, imag, loose);
}

}  // namespace kvx
