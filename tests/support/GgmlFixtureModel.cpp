#include "support/GgmlFixtureModel.h"

#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace zelvora::testing {

namespace {

static_assert(std::endian::native == std::endian::little, "ggml files are little-endian");

// whisper.cpp's file magic ("ggml") and the English-only vocabulary's special tokens.
constexpr uint32_t kMagic = 0x67676d6c;
constexpr int32_t kVocabularySize = 51864;
constexpr int32_t kEndOfText = 50256;
constexpr int32_t kTimestampBegin = 50363;
constexpr double kTimestampStep = 0.02; // seconds per timestamp token

// Hyper-parameters: the real window geometry (1500 audio frames, 80 mel bands, 448 text
// positions) and a width of 16 with a single layer.
constexpr int32_t kAudioContext = 1500;
constexpr int32_t kWidth = 16;
constexpr int32_t kHeads = 2;
constexpr int32_t kTextContext = 448;
constexpr int32_t kMels = 80;
constexpr int32_t kFftBins = 201;
// Weight matrices in half precision (the engine's convolutions need it); the rest in float.
constexpr int32_t kHalfPrecision = 1;

// Embedding scale of an output token, strength of a position's pointer, and the final layer
// norm's gain: they make the scripted token win every step by a logit of about 75 against 0.
constexpr float kTokenScale = 1.0f;
constexpr float kPositionScale = 4.0f;
constexpr float kOutputGain = 20.0f;

// IEEE half precision of a float in the normal range (or zero), rounded toward zero: enough for
// the few plain values the fixture stores.
uint16_t half(float value)
{
    if (value == 0.0f)
        return 0;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = (bits >> 13) & 0x3ffu;
    return uint16_t(sign | (uint32_t(std::clamp(exponent, 1, 30)) << 10) | mantissa);
}

class Writer {
public:
    void i32(int32_t v) { raw(&v, sizeof v); }
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void bytes(const QByteArray& b) { m_data += b; }
    void raw(const void* p, size_t n) { m_data.append(static_cast<const char*>(p), qsizetype(n)); }

    enum class Type : int32_t { f32 = 0, f16 = 1 };

    // One tensor record: dimension count, name length, type, the dimensions (innermost first),
    // the name, then the values (all zero when none are given).
    void tensor(const QByteArray& name, std::initializer_list<int32_t> shape, Type type = Type::f32,
                const std::vector<float>& values = {})
    {
        int64_t count = 1;
        for (int32_t n : shape)
            count *= n;
        i32(int32_t(shape.size()));
        i32(int32_t(name.size()));
        i32(int32_t(type));
        for (int32_t n : shape)
            i32(n);
        bytes(name);
        const size_t width = type == Type::f16 ? 2 : 4;
        if (values.empty()) {
            m_data.append(QByteArray(qsizetype(count * int64_t(width)), '\0'));
            return;
        }
        for (float v : values) {
            if (type == Type::f16) {
                const uint16_t h = half(v);
                raw(&h, sizeof h);
            } else {
                f32(v);
            }
        }
    }

    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<int32_t> timestampToken(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 30)
        return std::nullopt;
    return kTimestampBegin + int32_t(std::lround(seconds / kTimestampStep));
}

} // namespace

QList<GgmlFixtureModel::Segment> GgmlFixtureModel::defaultScript()
{
    return {{{QStringLiteral(" Hello"), QStringLiteral(" world")}, 0.0, 1.0},
            {{QStringLiteral(" from"), QStringLiteral(" Zelvora")}, 1.0, 2.0}};
}

double GgmlFixtureModel::minimumClipSeconds() { return 2.5; }

bool GgmlFixtureModel::write(const QString& path, QString* error) { return write(path, defaultScript(), error); }

bool GgmlFixtureModel::write(const QString& path, const QList<Segment>& script, QString* error)
{
    // The vocabulary: the blank (the engine looks it up by text) and the script's words; the
    // engine names the remaining ids itself.
    QStringList words{QStringLiteral(" ")};
    for (const Segment& segment : script) {
        for (const QString& token : segment.tokens) {
            if (!words.contains(token))
                words << token;
        }
    }

    // The output the decoder must produce, step by step: each segment as start timestamp,
    // words, end timestamp; then the end of text.
    std::vector<int32_t> outputs;
    for (const Segment& segment : script) {
        const auto start = timestampToken(segment.start);
        const auto end = timestampToken(segment.end);
        if (!start || !end || *end <= *start || segment.tokens.isEmpty())
            return fail(error, QStringLiteral("a fixture segment needs words and 0 <= start < end <= 30 s"));
        outputs.push_back(*start);
        for (const QString& token : segment.tokens)
            outputs.push_back(int32_t(words.indexOf(token)));
        outputs.push_back(*end);
    }
    outputs.push_back(kEndOfText);
    if (outputs.size() >= size_t(kTextContext / 2))
        return fail(error, QStringLiteral("the fixture script is too long"));

    // One embedding direction per distinct output token.
    QHash<int32_t, int> direction;
    for (int32_t token : outputs) {
        if (!direction.contains(token))
            direction.insert(token, int(direction.size()));
    }
    if (direction.size() > kWidth)
        return fail(error, QStringLiteral("the fixture script has more than %1 distinct tokens").arg(kWidth));

    Writer w;
    w.u32(kMagic);
    for (int32_t v : {kVocabularySize, kAudioContext, kWidth, kHeads, int32_t(1), kTextContext, kWidth, kHeads, int32_t(1), kMels, kHalfPrecision})
        w.i32(v);

    w.i32(kMels);
    w.i32(kFftBins);
    w.raw(std::vector<float>(size_t(kMels) * kFftBins, 0.0f).data(), size_t(kMels) * kFftBins * sizeof(float));

    w.i32(int32_t(words.size()));
    for (const QString& word : words) {
        const QByteArray utf8 = word.toUtf8();
        w.u32(uint32_t(utf8.size()));
        w.bytes(utf8);
    }

    const int32_t n = kWidth;
    constexpr auto H = Writer::Type::f16;
    constexpr auto F = Writer::Type::f32;
    w.tensor("encoder.positional_embedding", {n, kAudioContext});
    w.tensor("encoder.conv1.weight", {3, kMels, n}, H);
    w.tensor("encoder.conv1.bias", {1, n});
    w.tensor("encoder.conv2.weight", {3, n, n}, H);
    w.tensor("encoder.conv2.bias", {1, n});
    w.tensor("encoder.ln_post.weight", {n});
    w.tensor("encoder.ln_post.bias", {n});

    auto block = [&](const QByteArray& prefix) {
        auto name = [&](const char* rest) { return (prefix + rest); };
        w.tensor(name("mlp_ln.weight"), {n});
        w.tensor(name("mlp_ln.bias"), {n});
        w.tensor(name("mlp.0.weight"), {n, 4 * n}, H);
        w.tensor(name("mlp.0.bias"), {4 * n});
        w.tensor(name("mlp.2.weight"), {4 * n, n}, H);
        w.tensor(name("mlp.2.bias"), {n});
    };
    auto attention = [&](const QByteArray& prefix) {
        auto name = [&](const char* rest) { return (prefix + rest); };
        w.tensor(name("_ln.weight"), {n});
        w.tensor(name("_ln.bias"), {n});
        w.tensor(name(".query.weight"), {n, n}, H);
        w.tensor(name(".query.bias"), {n});
        w.tensor(name(".key.weight"), {n, n}, H);
        w.tensor(name(".value.weight"), {n, n}, H);
        w.tensor(name(".value.bias"), {n});
        w.tensor(name(".out.weight"), {n, n}, H);
        w.tensor(name(".out.bias"), {n});
    };
    block("encoder.blocks.0.");
    attention("encoder.blocks.0.attn");

    std::vector<float> positions(size_t(n) * kTextContext, 0.0f);
    for (size_t step = 0; step < outputs.size(); ++step)
        positions[step * n + size_t(direction.value(outputs[step]))] = kPositionScale;
    std::vector<float> embeddings(size_t(n) * kVocabularySize, 0.0f);
    for (auto it = direction.cbegin(); it != direction.cend(); ++it)
        embeddings[size_t(it.key()) * n + size_t(it.value())] = kTokenScale;
    w.tensor("decoder.positional_embedding", {n, kTextContext}, F, positions);
    w.tensor("decoder.token_embedding.weight", {n, kVocabularySize}, H, embeddings);
    w.tensor("decoder.ln.weight", {n}, F, std::vector<float>(size_t(n), kOutputGain));
    w.tensor("decoder.ln.bias", {n});
    block("decoder.blocks.0.");
    attention("decoder.blocks.0.attn");
    attention("decoder.blocks.0.cross_attn");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.data()) != w.data().size() || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace zelvora::testing
