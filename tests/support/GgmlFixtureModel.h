#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zelvora::testing {

// Writes a small ggml speech model that the real whisper.cpp engine loads and runs, whose decoded
// text and segment times are known in advance: a structurally complete English-only model
// (whisper.cpp's file layout: magic, hyper-parameters, mel filters, vocabulary, then every named
// tensor) with one encoder and one decoder layer of width 16 and made-up weights.
//
// How the weights fix the output: every block's weights are zero, so each decoder position's state
// is its token embedding plus its positional embedding, and the final layer norm scales that up.
// Each output token of the script gets its own embedding direction, and the positional embedding of
// decoding step n points at the n-th token of the script, so the engine's own decoding rules
// (timestamp pairs, end of text) are met and it emits exactly the script, whatever the audio.
// The file is deterministic and about 2 MB.
class GgmlFixtureModel {
public:
    struct Segment {
        QStringList tokens; // text tokens, each with its leading blank, e.g. " Hello"
        double start = 0;   // seconds, a multiple of 0.02
        double end = 0;
    };

    // The script of the default fixture: " Hello world" from 0 to 1 s and " from Zelvora" from
    // 1 to 2 s. Any clip of at least `minimumClipSeconds` decodes to it.
    static QList<Segment> defaultScript();
    static double minimumClipSeconds(); // 2.5

    // Writes the model to `path`; false with a reason in `error` when it cannot.
    static bool write(const QString& path, QString* error = nullptr);
    static bool write(const QString& path, const QList<Segment>& script, QString* error = nullptr);
};

} // namespace zelvora::testing
