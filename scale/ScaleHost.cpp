/*
 * Holds the 35 scale objects in menu order and turns the current scale, key and step count into
 * three sorted step tables, from which keyboard notes and pitch-pad chords are read. Only setScale
 * and setScaleStep refresh the tables, through rebuildStepTables; the other setters store a value
 * and notify the listener. noteOfStep and padChordAtOctave split a step index with floor division,
 * so negative indexes fall into lower octaves, and they saturate every result into its integer
 * type instead of letting it wrap.
 */
#include "scale/ScaleHost.h"

#include <algorithm>
#include <limits>

using namespace tesk::y3app::scale;

namespace {

// Indexed by key 0..11; keyName clamps its argument into this range before reading.
constexpr const char* kKeyNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The order must match the mScales list in the constructor, since scaleName and scaleAt take the
// same menu number.
constexpr const char* kScaleNames[ScaleHost::kScaleCount] = {
    "Chromatic",   "Ionian",      "Dorian",     "Phrygian",    "Lydian",     "Mixolydian", "Aeolian",
    "Locrian",     "minor Harmo", "minor Melod", "Major Blues", "minor Blues", "Diminish",  "Com.Dim",
    "Major Penta", "minor Penta", "Raga 1",     "Raga 2",      "Raga 3",     "Arabic",     "Spanish",
    "Gypsy",       "Egyptian",    "Hawaiian",   "Bali Pelog",  "Japanese",   "Ryukyu",     "Chinese",
    "Bass Line",   "Wholetone",   "minor 3rd",  "Major 3rd",   "4th",        "5th",        "Octave",
};

// Floor division with the matching remainder 0..b-1 (b > 0), so negative steps reach downwards.
struct DivMod {
    int64_t quot;
    int32_t rem;
};

// C++ division truncates toward zero, so a negative remainder is moved up by b and the quotient
// down by one. Example: a = -1, b = 7 gives q = 0, r = -1, corrected to q = -1, r = 6, which is
// the top step of the octave below.
DivMod floorDivMod(int32_t a, int32_t b) {
    int64_t q = a / b;
    int32_t r = a % b;
    if (r < 0) {
        r += b;
        --q;
    }
    return {q, r};
}

// Clamps a 64-bit intermediate into T's range, so a note past the limit sticks at the limit
// instead of wrapping.
template <typename T>
T saturate(int64_t v) {
    return static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

// The scale objects are created here and never replaced, so the references returned by scaleAt and
// currentScale stay valid for the host's lifetime.
ScaleHost::ScaleHost(ScaleHostListener* listener)
    : mListener(listener),
      mScales{std::make_unique<ChromaticScale>(),       std::make_unique<IonianScale>(),
              std::make_unique<DorianScale>(),          std::make_unique<PhrygianScale>(),
              std::make_unique<LydianScale>(),          std::make_unique<MixolydianScale>(),
              std::make_unique<AeolianScale>(),         std::make_unique<LocrianScale>(),
              std::make_unique<HarmonicMinorScale>(),   std::make_unique<MelodicMinorScale>(),
              std::make_unique<MajorBluesScale>(),      std::make_unique<MinorBluesScale>(),
              std::make_unique<DiminishScale>(),        std::make_unique<CombinationDiminishScale>(),
              std::make_unique<MajorPentatonicScale>(), std::make_unique<MinorPentatonicScale>(),
              std::make_unique<RagaBhairavScale>(),     std::make_unique<RagaGamanasramaScale>(),
              std::make_unique<RagaTodiScale>(),        std::make_unique<ArabicScale>(),
              std::make_unique<SpanishScale>(),         std::make_unique<GypsyScale>(),
              std::make_unique<EgyptianScale>(),        std::make_unique<HawaiianScale>(),
              std::make_unique<BaliIslandPelogScale>(), std::make_unique<JapaneseScale>(),
              std::make_unique<RyukyuScale>(),          std::make_unique<ChineseScale>(),
              std::make_unique<BassLineScale>(),        std::make_unique<WholeToneScale>(),
              std::make_unique<Minor3rdScale>(),        std::make_unique<Major3rdScale>(),
              std::make_unique<Interval4thScale>(),     std::make_unique<Interval5thScale>(),
              std::make_unique<OctaveScale>()} {
    // Room for the largest scale, so a rebuild never allocates.
    mChordDegrees.reserve(kMaxSteps);
    mStepNotes.reserve(kMaxSteps);
    mStepChords.reserve(kMaxSteps);
    // The tables exist from the start: no query ever reads an empty table.
    rebuildStepTables();
}

ScaleHost::~ScaleHost() = default;

const ScaleHost::ScaleConcept& ScaleHost::scaleAt(int32_t index) const {
    return *mScales[static_cast<size_t>(std::clamp(index, int32_t{0}, kScaleCount - 1))];
}

void ScaleHost::setScale(int32_t index) {
    // The step count is only ever lowered here. Going from the chromatic scale (12 steps) to
    // Ionian (7) leaves 7, and returning to chromatic keeps 7 until setScaleStep is called. The
    // clamp must come before the rebuild, which reads mStepCount entries of the scale's order
    // tables.
    mScale = std::clamp(index, int32_t{0}, kScaleCount - 1);
    mStepCount = std::clamp(mStepCount, int32_t{1}, degreeCount());
    rebuildStepTables();
    if (mListener) mListener->scaleChanged();
}

void ScaleHost::setKey(int32_t key) {
    mKey = key;
    if (mListener) mListener->keyChanged();
}

void ScaleHost::setOctavePosition(int32_t position) {
    mOctavePosition = position;
    if (mListener) mListener->octPositionChanged();
}

void ScaleHost::setOctaveRange(int32_t range) {
    mOctaveRange = range;
    if (mListener) mListener->octRangeChanged();
}

void ScaleHost::setScaleStep(int32_t steps) {
    mStepCount = std::clamp(steps, int32_t{1}, degreeCount());
    rebuildStepTables();
    if (mListener) mListener->scaleStepChanged();
}

void ScaleHost::setChordMode(bool flag) {
    mChordMode = flag;
    if (mListener) mListener->chordModeChanged();
}

void ScaleHost::setVoiceCount(int32_t count) { mVoiceCount = std::clamp(count, int32_t{1}, int32_t{4}); }

int32_t ScaleHost::degreeCount() const { return currentScale().degreeCount(); }

// Takes the first mStepCount entries of the scale's step order and chord-degree order, then sorts
// each table ascending. Each resize stays within the kMaxSteps capacity reserved in the
// constructor, so a rebuild does not allocate.
void ScaleHost::rebuildStepTables() {
    const ScaleConcept& s = currentScale();
    const auto count = static_cast<size_t>(mStepCount);
    mChordDegrees.resize(count);
    mStepNotes.resize(count);
    mStepChords.resize(count);
    const int32_t* steps = s.stepOrder();
    const int32_t* chords = s.chordDegreeOrder();
    for (size_t i = 0; i < count; ++i) {
        mStepNotes[i] = s.degreeNote(steps[i]);
        mChordDegrees[i] = chords[i];
        mStepChords[i] = s.degreeChord(chords[i]);
    }
    std::sort(mChordDegrees.begin(), mChordDegrees.end());
    std::sort(mStepNotes.begin(), mStepNotes.end());
    // Every scale's chord roots rise with its degrees, so this lines the chords up with
    // mChordDegrees.
    std::sort(mStepChords.begin(), mStepChords.end(),
              [](const ScaleChord& a, const ScaleChord& b) { return a.root < b.root; });
}

// Example: stepCount 7, i = 9, o = 4 gives quot 1 and rem 2, so the note is (4 + 1) * 12 +
// stepNotes[2] + key = 60 + stepNotes[2] + key.
int32_t ScaleHost::noteOfStep(int32_t i, int32_t o) const {
    const DivMod qr = floorDivMod(i, mStepCount);
    const int64_t note = (static_cast<int64_t>(o) + qr.quot) * 12 + mStepNotes[static_cast<size_t>(qr.rem)] +
                         static_cast<int64_t>(mKey);
    return saturate<int32_t>(note);
}

ScaleHost::ScaleChord ScaleHost::padChord(int32_t i, int32_t v) const {
    return padChordAtOctave(i, v, mOctavePosition);
}

ScaleHost::ScaleChord ScaleHost::padChordAtOctave(int32_t i, int32_t v, int32_t o) const {
    const ScaleConcept& s = currentScale();
    const DivMod qr = floorDivMod(i, mStepCount);
    // The cell index wraps over chordDegrees the same way keyboard steps wrap over stepNotes; the
    // quotient then lifts the whole chord by octaves through base.
    ScaleChord c = s.stackChord(mChordDegrees[static_cast<size_t>(qr.rem)], v, mVoiceCount);
    const uint8_t* fixed = s.fixedNoteMask();

    // The pad's octave base lies one octave above the keyboard's. Fixed notes (a raga's drone)
    // take only the key.
    const int64_t base = 12 * (qr.quot + o) + 12;
    // Bounds the loop to the four-slot local buffer, whatever count stackChord reports.
    const int32_t count = std::clamp(c.count, int32_t{0}, int32_t{4});
    int16_t notes[4];
    for (int32_t j = 0; j < count; ++j) {
        int64_t n = static_cast<int64_t>(c.notes[j]) + mKey;
        if (fixed[j] == 0) n += base;
        notes[j] = saturate<int16_t>(n);
    }
    c.root = saturate<int32_t>(static_cast<int64_t>(c.root) + mKey + base);

    // Ascending order, repeated notes dropped.
    std::sort(notes, notes + count);
    int32_t kept = 0;
    for (int32_t j = 0; j < count; ++j) {
        // c.notes is rewritten in place, with kept never ahead of j. Comparing against the last
        // kept note is enough because equal notes sit next to each other after the sort.
        if (kept == 0 || notes[j] != c.notes[kept - 1]) c.notes[kept++] = notes[j];
    }
    c.count = kept;
    return c;
}

const char* ScaleHost::keyName(int32_t k) { return kKeyNames[std::clamp(k, 0, 11)]; }

const char* ScaleHost::scaleName(int32_t s) { return kScaleNames[std::clamp(s, int32_t{0}, kScaleCount - 1)]; }
