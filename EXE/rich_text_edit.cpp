/*
 * Implements the rich-text sink on a QTextEdit. setText replaces the whole document;
 * applyCharFormat and applyParaFormat then select ranges and merge formats; setCaret places the
 * cursor. Every position goes through clampPosition, so offsets past the document end the range at
 * its last position instead of failing. Twip values become pixels at the editor's vertical DPI.
 */
#include "EXE/rich_text_edit.h"

#include <algorithm>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kvx {

namespace {

// characterCount includes the closing paragraph separator, so the last usable position is count -
// 1 (0 for an empty document).
int32_t clampPosition(const QTextEdit* editor, int32_t position) {
    const int32_t last = std::max(0, editor->document()->characterCount() - 1);
    return std::clamp(position, 0, last);
}

}  // namespace

// 1440 twips make an inch: 720 twips at 96 dpi gives 48 pixels.
double RichTextEditSink::twipsToPixels(int32_t twips) const {
    return twips / 1440.0 * editor_->logicalDpiY();
}

void RichTextEditSink::setText(const char16_t* text, int32_t units) {
    editor_->setPlainText(QString::fromUtf16(text, units));
}

void RichTextEditSink::applyCharFormat(int32_t start, int32_t end, const RichCharFormat& format) {
    QTextCursor cursor(editor_->document());
    cursor.setPosition(clampPosition(editor_, start));
    cursor.setPosition(clampPosition(editor_, end), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    if (format.face != nullptr) f.setFontFamilies({QString::fromUtf8(format.face)});
    // 20 twips make a point: 240 twips become 12 points.
    if (format.sizeTwips > 0) f.setFontPointSize(format.sizeTwips / 20.0);
    if (format.bold) f.setFontWeight(QFont::Bold);
    if (format.italic) f.setFontItalic(true);
    if (format.underline) f.setFontUnderline(true);
    if (format.offsetTwips != 0)
        f.setVerticalAlignment(format.offsetTwips > 0 ? QTextCharFormat::AlignSuperScript
                                                      : QTextCharFormat::AlignSubScript);
    // The control has no hidden text: hidden characters take no room and no ink.
    if (format.hidden) {
        f.setFontPointSize(0.1);
        f.setForeground(Qt::transparent);
    }
    if (format.link) f.setAnchor(true);
    cursor.mergeCharFormat(f);
}

void RichTextEditSink::applyParaFormat(int32_t start, int32_t end, const RichParaFormat& format) {
    QTextDocument* document = editor_->document();
    const int32_t from = clampPosition(editor_, start);
    // The end is exclusive: a range ending at a block's start leaves that block alone.
    const int32_t to = clampPosition(editor_, end > start ? end - 1 : start);
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat f = block.blockFormat();
        // The start indent is added to the block's current left margin, while the other fields
        // replace their values; zero or negative fields leave the format alone.
        if (format.startIndent != 0) f.setLeftMargin(f.leftMargin() + twipsToPixels(format.startIndent));
        if (format.firstLineOffset != 0) f.setTextIndent(twipsToPixels(format.firstLineOffset));
        if (format.spaceBefore >= 0) f.setTopMargin(twipsToPixels(format.spaceBefore));
        if (format.spaceAfter >= 0) f.setBottomMargin(twipsToPixels(format.spaceAfter));
        if (format.centred) f.setAlignment(Qt::AlignHCenter);
        cursor.setBlockFormat(f);
    }
}

void RichTextEditSink::setCaret(int32_t position) {
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(clampPosition(editor_, position));
    editor_->setTextCursor(cursor);
}

}  // namespace kvx
