#include "ScoreText.h"

#include <QStringDecoder>

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none
// (stray or cut bytes, overlong forms, surrogates, beyond U+10FFFF).
qsizetype Utf8Sequence(QByteArrayView s, char32_t &code) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsUtf8(QByteArrayView s) {
    for (qsizetype i = 0; i < s.size();) {
        char32_t code = 0;
        const qsizetype length = Utf8Sequence(s.sliced(i), code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsCodePage932(QByteArrayView s) {
    QStringDecoder decode("Shift_JIS", QStringDecoder::Flag::Stateless);
    if (!decode.isValid()) {
        return false;
    }
    const QString text = decode(s);
    Q_UNUSED(text);
    return !decode.hasError();
}

}  // namespace

namespace ScoreText {

QString Name(QByteArrayView whole, QByteArrayView shown) {
    // A stateful decoder holds back a character cut by the read's limit instead of showing its
    // bytes as stray symbols.
    if (!IsUtf8(whole) && IsCodePage932(whole)) {
        QStringDecoder decode("Shift_JIS");
        return decode(shown);
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    return decode(shown);
}

QString PathFromBytes(QByteArrayView bytes) {
    QString path;
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const qsizetype length = Utf8Sequence(bytes.sliced(i), code);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            path += QChar(static_cast<char16_t>(0xDC80 | (byte & 0x7F)));
            ++i;
            continue;
        }
        path += QString::fromUcs4(&code, 1);
        i += length;
    }
    return path;
}

QByteArray PathBytes(const QString &path) {
    QByteArray bytes;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
                          QChar::isLowSurrogate(path[i + 1].unicode());
        if (!pair && unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(0x80 | (unit & 0x7F));
            continue;
        }
        bytes += QStringView(path).sliced(i, pair ? 2 : 1).toUtf8();
        if (pair) {
            ++i;
        }
    }
    return bytes;
}

QString ShownPath(const QString &path) {
    return QString::fromUtf8(PathBytes(path));
}

}  // namespace ScoreText
