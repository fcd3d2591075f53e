// LcrGetErrorString: every message in both languages, the choice of language by LANG, the default texts.
#include <vlcr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// One code with its expected text in both languages. The byte counts are typed in separately from
// the texts, and wrote_exactly checks one against the other. For code 0 that is 21 letters plus
// NUL, 22, in English, and four characters of three UTF-8 bytes plus NUL, 13, in Japanese.
struct Row {
    std::int64_t code;
    std::string_view english;
    std::size_t english_bytes; // written, NUL included
    std::string_view japanese;
    std::size_t japanese_bytes;
};

// Written out independently of the library's own table, bytes as applications see them.
constexpr Row rows[] = {
    {0, "Normality completion.", 22,
     "正常終了", 13},
    {1, "Failed in the acquisition of the resource.", 43,
     "リソースの取得に失敗しました。", 46},
    {2, "Failed in the registration of the interruption routine.", 56,
     "割り込みルーチンの登録に失敗しました。", 58},
    {3, "Failed in the allocation of the memory.", 40,
     "メモリの割り当てに失敗しました。", 49},
    {4, "Failed in the access of setting file.", 38,
     "設定ファイルのアクセスに失敗しました。", 58},
    {5, "Board ID is duplicated.", 24,
     "ボードIDが重複しています。", 39},
    {10000, "Device name which isn't registered in setting file is specified.", 65,
     "設定ファイルに登録されていないデバイス名が指定されました。", 88},
    {10001, "Invalid ID was specified.", 26,
     "無効なIDが指定されました。", 39},
    {10002, "Driver can't be called.", 24,
     "ドライバを呼び出せません(ioctlに失敗)。", 56},
    {10003, "Failed in the creation of the file.", 36,
     "ファイルの作成に失敗しました(open失敗)。", 58},
    {10004, "Failed in the closing of the file.", 35,
     "ファイルのクローズに失敗しました(close失敗)。", 65},
    {10005, "Failed in the creation of the thread.", 38,
     "スレッドの作成に失敗しました。", 46},
    {10050, "Specified device name is not found. Please check spelling.", 59,
     "指定したデバイス名称が見つかりません。スペルを確認してください。", 97},
    {10051, "Not find the available device.", 31,
     "利用可能なデバイスが見つかりません。", 55},
    {10052, "Infomation type is invalid.", 28,
     "指定したデバイス情報タイプが範囲外です。", 61},
    {10053, "Not find the device infomation.", 32,
     "情報取得でデバイスの情報が見つかりませんでした。", 73},
    {10100, "Invalid data buffer address.", 29,
     "データバッファアドレスが不正です。", 52},
    {20000, "Failed in the allocation of the memory.", 40,
     "メモリの確保に失敗しました。", 43},
    {20001, "This function can't be used by this device.", 44,
     "このデバイスではこの関数は使用できません。", 64},
    {20002, "Can not use while by another device works.", 43,
     "デバイスが動作中のため実行できません。", 58},
    {20003, "Can not use because another process is using the device.", 57,
     "他のプロセスがデバイスを使用しているため、実行できません。", 88},
    {20004, "Process information is not found.", 34,
     "プロセス情報が見つかりません。", 46},
    {20100, "Channel No is out of the settable range.", 41,
     "チャネル番号が指定可能範囲外です。", 52},
    {20101, "Frequency is out of the settable range.", 40,
     "測定周波数が設定可能範囲外です。", 49},
    {20102, "Level is out of the settable range.", 36,
     "測定信号レベルが設定可能範囲外です。", 55},
    {20103, "Speed is out of the settable range.", 36,
     "測定スピードが設定可能範囲外です。", 52},
    {20104, "AverageCount is out of the settable range.", 43,
     "平均化回数が設定可能範囲外です。", 49},
    {20105, "Circuit is out of the settable range.", 38,
     "等価回路モードが設定可能範囲外です。", 55},
    {20106, "Range is out of the settable range.", 36,
     "測定レンジが設定可能範囲外です。", 49},
    {20107, "Trigger is out of the settable range.", 38,
     "Triggerが設定可能範囲外です。", 41},
    {20108, "Type is out of the settable range.", 35,
     "補正タイプが指定可能範囲外です。", 49},
    {20109, "Enable is out of the settable range.", 37,
     "有効/無効が設定可能範囲外です。", 47},
    {20110, "Mode is out of the settable range.", 35,
     "Modeが設定可能範囲外です。", 38},
    {20111, "BinNo is out of the settable range.", 36,
     "BinNoが設定可能範囲外です。", 39},
    {20112, "Time is out of the settable range.", 35,
     "ディレイ時間が設定可能範囲外です。", 52},
    {20113, "Format is out of the settable range.", 37,
     "補正値フォーマットが指定可能範囲外です。", 61},
    {20114, "Timeout is out of the settable range.", 38,
     "Timeoutが指定可能範囲外です。", 41},
    {20115, "ContactCheck is out of the settable range.", 43,
     "コンタクトチェック機能が設定可能範囲外です。", 67},
    {20116, "Measurement stopped.", 21,
     "測定が停止されました。", 34},
    {20117, "Measurement time out.", 22,
     "測定がタイムアウトしました。", 43},
    {20118, "This setting is not possible because the contact check function is enabled.", 76,
     "コンタクトチェック機能が有効なため設定できません。", 76},
};

// Not zero, so a second terminator or zero padding behind the text counts as a change.
constexpr char fill = static_cast<char>(0xA5);
// The largest message takes 97 bytes, which leaves 63 filled bytes behind it to watch.
constexpr std::size_t buffer_size = 160; // well past the largest message, to see stray writes

// The buffer is kept whole, not as a string, so the bytes behind the NUL can still be examined.
struct Output {
    std::int64_t result;
    std::array<char, buffer_size> buffer;
};

// Calls the library on a freshly filled buffer each time, so nothing from an earlier message can
// pass for output of this one. The language is whatever LANG says at that moment; call set_lang
// first.
Output describe(std::int64_t code) {
    Output out{};
    out.buffer.fill(fill);
    out.result = LcrGetErrorString(code, out.buffer.data());
    return out;
}

// An empty optional removes LANG, which is a different case from setting it to an empty string.
// The change lasts for the whole process, so each test sets LANG itself and does not rely on the
// one before. A failed ASSERT leaves only this function; the calling test goes on.
void set_lang(std::optional<const char*> lang) {
    if (lang)
        ASSERT_EQ(setenv("LANG", *lang, 1), 0);
    else
        ASSERT_EQ(unsetenv("LANG"), 0);
}

// The text and its NUL, exactly `bytes` of them, and the caller's bytes after the NUL as they were.
testing::AssertionResult wrote_exactly(const Output& out, std::string_view text, std::size_t bytes) {
    // A call that did not succeed has no text worth comparing, so its code is reported first.
    if (out.result != LCR_OK) return testing::AssertionFailure() << "returned " << out.result;
    // Catches a slip in the expected table itself, so it is not reported as an error of the
    // library.
    if (text.size() + 1 != bytes)
        return testing::AssertionFailure() << "expected text has " << text.size() + 1 << " bytes, table says "
                                           << bytes;
    // Taken by length and not up to the first NUL, so a text that ends early or lacks its
    // terminator at this place fails.
    const std::string_view written(out.buffer.data(), bytes);
    if (written.substr(0, text.size()) != text || written.back() != '\0') {
        // The length is bounded because a wrong output may have no NUL anywhere in the buffer.
        const std::string got(out.buffer.data(), strnlen(out.buffer.data(), buffer_size));
        return testing::AssertionFailure() << "wrote \"" << got << "\", expected \"" << text << "\"";
    }
    // Starts at the first byte behind the NUL, so writing even one byte too many is found.
    for (std::size_t i = bytes; i < buffer_size; ++i)
        if (out.buffer[i] != fill) return testing::AssertionFailure() << "byte " << i << " after the NUL was changed";
    return testing::AssertionSuccess();
}

TEST(ErrorString, EveryCodeInEnglishAndJapanese) {
    // Guards the table: a row dropped or added by accident fails here, where the loop below would
    // just check fewer or more codes.
    ASSERT_EQ(std::size(rows), 41u);
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        set_lang(lang);
        // Enough for the two values in this list; it is not the rule the library follows, which
        // LanguageFollowsLangAtEveryCall tests.
        const bool japanese = lang[0] == 'j';
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "LANG=" << lang << " code " << row.code);
            EXPECT_TRUE(japanese ? wrote_exactly(describe(row.code), row.japanese, row.japanese_bytes)
                                 : wrote_exactly(describe(row.code), row.english, row.english_bytes));
        }
    }
}

// Codes 3 and 20000 share their English text but not their Japanese one.
TEST(ErrorString, SharedEnglishTextKeepsItsOwnJapanese) {
    set_lang("en_US.UTF-8");
    // Each describe() result is a temporary that lives until the comparison is done, so its data()
    // pointer must not be kept beyond the statement.
    EXPECT_STREQ(describe(LCR_E_MEMORY).buffer.data(), describe(LCR_E_MEMORY_ALLOCATE).buffer.data());
    set_lang("ja_JP.UTF-8");
    // The two names are easy to mix up: LCR_E_MEMORY has the text of row 20000,
    // LCR_E_MEMORY_ALLOCATE that of row 3.
    EXPECT_STREQ(describe(LCR_E_MEMORY).buffer.data(), "メモリの確保に失敗しました。");
    EXPECT_STREQ(describe(LCR_E_MEMORY_ALLOCATE).buffer.data(), "メモリの割り当てに失敗しました。");
}

// LANG is read at every call, in one process, in this order; nothing else selects the language.
TEST(ErrorString, LanguageFollowsLangAtEveryCall) {
    struct Case {
        std::optional<const char*> lang;
        bool japanese;
    };
    // The Japanese rows all begin with exactly "ja_JP.", dot included; what follows may be another
    // encoding or nothing. A missing dot, lower case or a leading space gives English. ja_JP.UTF-8
    // comes twice with English rows between, so a language remembered from an earlier call would
    // fail.
    const Case cases[] = {
        {std::nullopt, false},  {"ja_JP.UTF-8", true}, {"ja_JP", false},       {"ja_JP.eucJP", true},
        {"en_US.UTF-8", false}, {"ja_JP.", true},      {"ja_jp.UTF-8", false}, {"", false},
        {"ja_JP.UTF-8", true},  {"ja", false},         {" ja_JP.UTF-8", false}, {"ja_JP_UTF-8", false},
    };
    // These three ask for Japanese throughout, so the English rows fail if the library looks at
    // any of them. They stay set for later tests in the process, which depend on LANG alone.
    ASSERT_EQ(setenv("LC_ALL", "ja_JP.UTF-8", 1), 0);
    ASSERT_EQ(setenv("LC_MESSAGES", "ja_JP.UTF-8", 1), 0);
    ASSERT_EQ(setenv("LANGUAGE", "ja", 1), 0);
    for (const Case& c : cases) {
        set_lang(c.lang);
        SCOPED_TRACE(testing::Message() << "LANG=" << (c.lang ? *c.lang : "(unset)"));
        const Row& ok = rows[0];
        // Even for ja_JP.eucJP the expected bytes are the UTF-8 ones of the table.
        EXPECT_TRUE(c.japanese ? wrote_exactly(describe(LCR_OK), ok.japanese, ok.japanese_bytes)
                               : wrote_exactly(describe(LCR_OK), ok.english, ok.english_bytes));
    }
}

// Codes without a message, among them values that equal a defined code in their low 32 bits.
TEST(ErrorString, UndefinedCodesGetTheDefaultTextWithTheFullNumber) {
    // Adding this leaves the low 32 bits alone: 4294967296 + 10001 = 4294977297 would look like
    // LCR_E_INVALID_ID if the code were cut to 32 bits, and 4294967296 itself would look like
    // success.
    constexpr std::int64_t two_to_32 = std::int64_t{1} << 32;
    struct Case {
        std::int64_t code;
        std::string_view number;
    };
    // Besides the extremes and the wide values, these are the direct neighbours of defined codes
    // (6, 10099, 20005, 20119) and a defined code with its sign turned. LCR_E_FREQUENCY_SELECTOR
    // is a code the library returns, yet it has no message of its own.
    const Case cases[] = {
        {LCR_E_FREQUENCY_SELECTOR, "-1"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {two_to_32, "4294967296"},
        {-two_to_32, "-4294967296"},
        {two_to_32 + LCR_E_INVALID_ID, "4294977297"},
        {two_to_32 + LCR_E_CONTACT_CHECK_ENABLED, "4294987414"},
        {6, "6"},
        {10099, "10099"},
        {20005, "20005"},
        {20119, "20119"},
        {-10001, "-10001"},
    };
    for (const char* lang : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        set_lang(lang);
        const bool japanese = lang[0] == 'j';
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "LANG=" << lang << " code " << c.code);
            const std::string text =
                std::string(japanese ? "無効なエラー値です。(" : "Undefined error code(") + std::string(c.number) + ")";
            // The size is taken from the text here, so the length check inside cannot fail; the
            // fixed lengths are tested after the loop.
            EXPECT_TRUE(wrote_exactly(describe(c.code), text, text.size() + 1));
        }
    }
    // The longest default texts, as the buffer sizes promise.
    set_lang("C");
    // The minimum has the most characters of any 64-bit value, 20 with its sign: 21 for the
    // opening, 20, the closing bracket and the NUL make 43.
    EXPECT_EQ(std::strlen(describe(std::numeric_limits<std::int64_t>::min()).buffer.data()) + 1, 43u);
    set_lang("ja_JP.UTF-8");
    // Ten characters of three bytes and the bracket make 31, then 20, the closing bracket and the
    // NUL: 53.
    EXPECT_EQ(std::strlen(describe(std::numeric_limits<std::int64_t>::min()).buffer.data()) + 1, 53u);
}

// The promised buffer size holds every output.
TEST(ErrorString, LongestMessagesFitTheDocumentedBufferSizes) {
    std::size_t longest_english = 0, longest_japanese = 0;
    for (const Row& row : rows) {
        longest_english = std::max(longest_english, row.english_bytes);
        longest_japanese = std::max(longest_japanese, row.japanese_bytes);
    }
    // Code 20118 sets the English maximum.
    EXPECT_EQ(longest_english, 76u);
    // Equality and not an upper bound: if the longest message changes, LCR_ERROR_STRING_SIZE has
    // to change with it.
    EXPECT_EQ(longest_japanese, std::size_t{LCR_ERROR_STRING_SIZE});
    set_lang("ja_JP.UTF-8");
    // The loop measured only the expected table; this measures what the library really writes for
    // its longest message.
    EXPECT_EQ(std::strlen(describe(LCR_E_NAME_NOT_FOUND).buffer.data()) + 1, std::size_t{LCR_ERROR_STRING_SIZE});
}

// The null check applies to a code with a message and to one without, in both languages, so the
// default text path is covered too.
TEST(ErrorString, NullBufferIsRefused) {
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        set_lang(lang);
        EXPECT_EQ(LcrGetErrorString(LCR_OK, nullptr), LCR_E_BUFFER_ADDRESS);
        EXPECT_EQ(LcrGetErrorString(-1, nullptr), LCR_E_BUFFER_ADDRESS);
    }
}

} // namespace
