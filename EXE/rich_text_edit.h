// The rich-text sink over a QTextEdit: the text replaced as plain text, then
// character and block formats merged through a QTextCursor. Sizes, indents
// and spaces arrive in twips.
#pragma once
#include <QTextEdit>

#include "lib/text/rich_text.h"

namespace kvx {

class RichTextEditSink : public RichTextSink {
public:
    explicit RichTextEditSink(QTextEdit* editor) : editor_(editor) {}

    void setText(const char16_t* text, int32_t units) override;
    void applyCharFormat(int32_t start, int32_t end, const RichCharFormat& format) override;
    void applyParaFormat(int32_t start, int32_t end, const RichParaFormat& format) override;
    void setCaret(int32_t position) override;

private:
    double twipsToPixels(int32_t twips) const;
    QTextEdit* editor_;
};

}  // namespace kvx
