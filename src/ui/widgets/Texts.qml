pragma Singleton
import QtQuick

// Small text helpers for bindings. Translations go through qsTr(), so a
// binding that uses one follows a change of language.
QtObject {
    // A detail is a key when it starts with `prefix` ("detail", "autofix"),
    // otherwise literal text such as an error or "HTTP 503".
    function keyOrVerbatim(value, prefix) {
        return value.startsWith(prefix) ? qsTr(value) : value
    }

    // The non-empty parts, separated by commas: a screen reader's name for
    // a row made of several texts.
    function commaList(first, second, third, fourth) {
        let out = ""
        for (const part of [first, second, third, fourth])
            if (part !== undefined && part.length > 0)
                out += (out.length > 0 ? ", " : "") + part
        return out
    }
}
