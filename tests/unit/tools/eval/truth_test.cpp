// Truth files: what is accepted, what is refused with a message naming the place, and that what the demo writes
// reads back as it was.
#include <gtest/gtest.h>

#include <string>

#include "eval/truth.h"

namespace quorvel_tool {
namespace {

// Puts the clip text unchanged inside a sound header, so a case varies only what lies within
// "clips". The text may hold several objects separated by commas, as the two-clip test does.
std::string Wrap(const std::string& clip)
{
    return R"({"format": "quorvel-truth", "version": 1, "clips": [)" + clip + "]}";
}

TEST(TruthFile, RangesSingleFramesBoxesAndIgnoredFramesAreRead)
{
    TruthFile t;
    std::string error;
    ASSERT_TRUE(ParseTruthText(Wrap(R"({"name": "a", "moving": [[3, 5], 9], "ignore": [7],
        "labelled": [0, 20], "boxes": [{"frame": 4, "id": 2, "box": [1, 2, 30, 40]}, {"frame": 4, "box": [5, 5, 6, 6]}]})"),
                               "t.json", &t, &error))
        << error;
    ASSERT_EQ(t.clips.size(), 1u);
    const ClipTruth& c = t.clips[0];
    EXPECT_EQ(c.name, "a");
    EXPECT_FALSE(c.byIndex);
    // A pair covers both its ends, so [3, 5] gives 3, 4 and 5, while the bare 9 stands for itself
    // and leaves 8 and 10 still.
    for (long f : {3L, 4L, 5L, 9L}) {
        EXPECT_TRUE(c.Moving(f)) << f;
    }
    for (long f : {2L, 6L, 8L, 10L}) {
        EXPECT_FALSE(c.Moving(f)) << f;
    }
    EXPECT_TRUE(c.Ignored(7));
    EXPECT_FALSE(c.Ignored(6));
    // The labelled range includes its last frame: 20 is in, 21 is out.
    EXPECT_TRUE(c.Labelled(20));
    EXPECT_FALSE(c.Labelled(21));
    // Both entries name frame 4, so they are gathered in one list in the order of the file. The
    // second gives no id and gets 0.
    ASSERT_NE(c.BoxesOf(4), nullptr);
    ASSERT_EQ(c.BoxesOf(4)->size(), 2u);
    EXPECT_EQ((*c.BoxesOf(4))[0].id, 2);
    EXPECT_EQ((*c.BoxesOf(4))[0].box[3], 40);
    EXPECT_EQ((*c.BoxesOf(4))[1].id, 0);
    // A frame without boxes gives null, not an empty list, so a caller has to test the pointer
    // first.
    EXPECT_EQ(c.BoxesOf(5), nullptr);
}

TEST(TruthFile, FaultsAreNamedWithTheirPlace)
{
    // The message is a fragment of the expected error, places counted from 0. The "other" format
    // case has an empty clip list too, and the error must still speak of the format.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{", "t.json: not JSON"},
        {R"({"format": "other", "version": 1, "clips": []})", "not a truth file"},
        {R"({"format": "quorvel-truth", "version": 2, "clips": [{"moving": []}]})", "version 2 is not known"},
        {R"({"format": "quorvel-truth", "clips": [{"moving": []}]})", "needs a whole-number \"version\""},
        {R"({"format": "quorvel-truth", "version": 1, "clips": []})", "at least one clip"},
        {Wrap(R"({"name": "a"})"), "clips[0]: needs \"moving\""},
        {Wrap(R"({"moving": [[5, 3]]})"), "clips[0].moving[0]: range ends before it starts"},
        {Wrap(R"({"moving": [[1, 2, 3]]})"), "clips[0].moving[0]: not a frame number"},
        {Wrap(R"({"moving": [1.5]})"), "clips[0].moving[0]: not a frame number"},
        {Wrap(R"({"moving": [], "ignore": "all"})"), "clips[0].ignore: must be a list"},
        {Wrap(R"({"moving": [], "boxes": [{"frame": 1, "box": [10, 10, 10, 20]}]})"), "clips[0].boxes[0].box: empty"},
        {Wrap(R"({"moving": [], "boxes": [{"frame": 1, "box": [1, 2, 3]}]})"), "clips[0].boxes[0].box: must be"},
        {Wrap(R"({"moving": [], "boxes": [{"box": [1, 2, 3, 4]}]})"), "clips[0].boxes[0]: needs a whole-number"},
        {Wrap(R"({"moving": [], "frame_key": "time"})"), "clips[0].frame_key"},
        {Wrap(R"({"moving": [], "labelled": [9, 3]})"), "clips[0].labelled"},
        {Wrap(R"({"moving": [], "movng": []})"), "clips[0]: unknown key \"movng\""},
    };
    for (const auto& c : cases) {
        TruthFile t;
        // Fresh for each case, so a message left by the case before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(ParseTruthText(c.text, "t.json", &t, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n -> " << error;
        // A backward search from position 0 can match only at the start, so the error has to begin
        // with the file name.
        EXPECT_EQ(error.rfind("t.json", 0), 0u) << error;
    }
}

TEST(TruthFile, ClipIsChosenByNameOrAsTheOnlyOne)
{
    TruthFile t;
    std::string error;
    ASSERT_TRUE(
        ParseTruthText(Wrap(R"({"name": "a", "moving": []}, {"name": "b", "moving": [1]})"), "t.json", &t, &error));
    // The empty name asks for no clip in particular. With two in the file that is ambiguous, so
    // the result is null and the message gives the count.
    EXPECT_EQ(FindClip(t, "", "t.json", &error), nullptr);
    EXPECT_NE(error.find("holds 2 clips; say which with --clip"), std::string::npos) << error;
    ASSERT_NE(FindClip(t, "b", "t.json", &error), nullptr);
    // Frame 1 moves in b and not in a, so this tells which of the two was returned.
    EXPECT_TRUE(FindClip(t, "b", "t.json", &error)->Moving(1));
    EXPECT_EQ(FindClip(t, "c", "t.json", &error), nullptr);
    EXPECT_NE(error.find("no clip named \"c\""), std::string::npos);
}

TEST(TruthFile, WrittenFileReadsBackTheSame)
{
    ClipTruth c;
    // The quotes in the name must be escaped on writing and restored on reading, or the file would
    // not parse.
    c.name = "demo:\"object\"";
    c.note = "made here";
    c.labelledRange = true;
    c.labelledFirst = 0;
    c.labelledLast = 40;
    // The lists run in parallel, a frame number and its moving flag. Frame 3 is present but still,
    // which ends the first range; 7 is absent, which ends the second although the flags of 6 and 8
    // stand side by side.
    c.moving = RangesOf({0, 1, 2, 3, 4, 5, 6, 8}, {false, true, true, false, true, true, true, true});
    ASSERT_EQ(c.moving.size(), 3u);  // 1..2, 4..6, 8 (7 is not a frame of the list)
    EXPECT_EQ(c.moving[1], std::make_pair(4L, 6L));
    EXPECT_EQ(c.moving[2], std::make_pair(8L, 8L));
    c.ignore = {{30, 31}};
    TruthBox b;
    b.id = 3;
    b.box[0] = 1;
    b.box[1] = 2;
    b.box[2] = 10;
    b.box[3] = 20;
    c.boxes[5].push_back(b);
    TruthFile back;
    std::string error;
    // The second clip is left at its defaults. Its empty moving list must still be written,
    // because the reader refuses a clip without "moving".
    ASSERT_TRUE(ParseTruthText(TruthJson({c, ClipTruth()}), "w.json", &back, &error)) << error;
    ASSERT_EQ(back.clips.size(), 2u);
    const ClipTruth& r = back.clips[0];
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.note, c.note);
    EXPECT_EQ(r.moving, c.moving);
    EXPECT_EQ(r.ignore, c.ignore);
    EXPECT_TRUE(r.labelledRange);
    EXPECT_EQ(r.labelledLast, 40);
    ASSERT_NE(r.BoxesOf(5), nullptr);
    EXPECT_EQ((*r.BoxesOf(5))[0].id, 3);
    EXPECT_EQ((*r.BoxesOf(5))[0].box[2], 10);
    EXPECT_TRUE(back.clips[1].moving.empty());
}

}  // namespace
}  // namespace quorvel_tool
