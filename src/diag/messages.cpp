// LcrGetErrorString: the result codes' messages in English and Japanese, chosen by LANG.
#include <vlcr.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "export.h"

namespace {

// Turns a result code into text in the caller's buffer. LcrGetErrorString asks japanese_selected
// for the language, then find_message for the code's row in the sorted table; a hit is copied as
// it stands, and a miss is formatted with the number in a local array and copied from there. No
// state changes between calls, so the language is decided afresh each time. The function takes no
// buffer size, so the compile-time checks below the table tie the text lengths to the size that
// callers are told to provide.
struct Message {
    // Sort key and search key: the binary search compares only this field, so a new row must go at
    // its place in the order, not at the end.
    std::int64_t code;
    // Views of string literals, which live as long as the program, so a row owns nothing and a
    // pointer to it stays valid.
    std::string_view english;
    // The view's size counts bytes, not characters: the four characters of the first row take 12
    // bytes in UTF-8.
    std::string_view japanese;
};

// One row per defined code, in ascending order of code. The texts are UTF-8 and
// must stay byte for byte as they are: applications compare and display them.
constexpr std::array messages{
    Message{LCR_OK, "Normality completion.",
            "正常終了"},
    Message{LCR_E_RESOURCE, "Failed in the acquisition of the resource.",
            "リソースの取得に失敗しました。"},
    Message{LCR_E_INTERRUPT_REGISTER, "Failed in the registration of the interruption routine.",
            "割り込みルーチンの登録に失敗しました。"},
    Message{LCR_E_MEMORY_ALLOCATE, "Failed in the allocation of the memory.",
            "メモリの割り当てに失敗しました。"},
    Message{LCR_E_SETTING_FILE, "Failed in the access of setting file.",
            "設定ファイルのアクセスに失敗しました。"},
    Message{LCR_E_BOARD_ID_DUPLICATE, "Board ID is duplicated.",
            "ボードIDが重複しています。"},
    Message{LCR_E_UNREGISTERED_NAME, "Device name which isn't registered in setting file is specified.",
            "設定ファイルに登録されていないデバイス名が指定されました。"},
    Message{LCR_E_INVALID_ID, "Invalid ID was specified.",
            "無効なIDが指定されました。"},
    Message{LCR_E_DRIVER_CALL, "Driver can't be called.",
            "ドライバを呼び出せません(ioctlに失敗)。"},
    Message{LCR_E_FILE_CREATE, "Failed in the creation of the file.",
            "ファイルの作成に失敗しました(open失敗)。"},
    Message{LCR_E_FILE_CLOSE, "Failed in the closing of the file.",
            "ファイルのクローズに失敗しました(close失敗)。"},
    Message{LCR_E_THREAD_CREATE, "Failed in the creation of the thread.",
            "スレッドの作成に失敗しました。"},
    Message{LCR_E_NAME_NOT_FOUND, "Specified device name is not found. Please check spelling.",
            "指定したデバイス名称が見つかりません。スペルを確認してください。"},
    Message{LCR_E_NO_DEVICE, "Not find the available device.",
            "利用可能なデバイスが見つかりません。"},
    Message{LCR_E_INFO_TYPE, "Infomation type is invalid.",
            "指定したデバイス情報タイプが範囲外です。"},
    Message{LCR_E_INFO_NOT_FOUND, "Not find the device infomation.",
            "情報取得でデバイスの情報が見つかりませんでした。"},
    Message{LCR_E_BUFFER_ADDRESS, "Invalid data buffer address.",
            "データバッファアドレスが不正です。"},
    Message{LCR_E_MEMORY, "Failed in the allocation of the memory.",
            "メモリの確保に失敗しました。"},
    Message{LCR_E_UNSUPPORTED, "This function can't be used by this device.",
            "このデバイスではこの関数は使用できません。"},
    Message{LCR_E_DEVICE_BUSY, "Can not use while by another device works.",
            "デバイスが動作中のため実行できません。"},
    Message{LCR_E_OTHER_PROCESS, "Can not use because another process is using the device.",
            "他のプロセスがデバイスを使用しているため、実行できません。"},
    Message{LCR_E_NO_PROCESS_INFO, "Process information is not found.",
            "プロセス情報が見つかりません。"},
    Message{LCR_E_CHANNEL, "Channel No is out of the settable range.",
            "チャネル番号が指定可能範囲外です。"},
    Message{LCR_E_FREQUENCY, "Frequency is out of the settable range.",
            "測定周波数が設定可能範囲外です。"},
    Message{LCR_E_LEVEL, "Level is out of the settable range.",
            "測定信号レベルが設定可能範囲外です。"},
    Message{LCR_E_SPEED, "Speed is out of the settable range.",
            "測定スピードが設定可能範囲外です。"},
    Message{LCR_E_AVERAGE_COUNT, "AverageCount is out of the settable range.",
            "平均化回数が設定可能範囲外です。"},
    Message{LCR_E_CIRCUIT, "Circuit is out of the settable range.",
            "等価回路モードが設定可能範囲外です。"},
    Message{LCR_E_RANGE, "Range is out of the settable range.",
            "測定レンジが設定可能範囲外です。"},
    Message{LCR_E_TRIGGER, "Trigger is out of the settable range.",
            "Triggerが設定可能範囲外です。"},
    Message{LCR_E_TYPE, "Type is out of the settable range.",
            "補正タイプが指定可能範囲外です。"},
    Message{LCR_E_ENABLE, "Enable is out of the settable range.",
            "有効/無効が設定可能範囲外です。"},
    Message{LCR_E_MODE, "Mode is out of the settable range.",
            "Modeが設定可能範囲外です。"},
    Message{LCR_E_BIN_NO, "BinNo is out of the settable range.",
            "BinNoが設定可能範囲外です。"},
    Message{LCR_E_TIME, "Time is out of the settable range.",
            "ディレイ時間が設定可能範囲外です。"},
    Message{LCR_E_FORMAT, "Format is out of the settable range.",
            "補正値フォーマットが指定可能範囲外です。"},
    Message{LCR_E_TIMEOUT, "Timeout is out of the settable range.",
            "Timeoutが指定可能範囲外です。"},
    Message{LCR_E_CONTACT_CHECK, "ContactCheck is out of the settable range.",
            "コンタクトチェック機能が設定可能範囲外です。"},
    Message{LCR_E_MEASURE_STOPPED, "Measurement stopped.",
            "測定が停止されました。"},
    Message{LCR_E_MEASURE_TIMEOUT, "Measurement time out.",
            "測定がタイムアウトしました。"},
    Message{LCR_E_CONTACT_CHECK_ENABLED, "This setting is not possible because the contact check function is enabled.",
            "コンタクトチェック機能が有効なため設定できません。"},
};

// The defaults take the code as a signed decimal number of up to 20 characters.
constexpr char english_default[] = "Undefined error code(%" PRId64 ")";
// Each default must contain exactly one PRId64 conversion, because default_size takes one away and
// puts the longest number in its place.
constexpr char japanese_default[] = "無効なエラー値です。(%" PRId64 ")";
// INT64_MIN is the longest case, a sign and 19 digits; INT64_MAX has the same 19 digits and no
// sign.
constexpr std::size_t longest_number = std::string_view("-9223372036854775808").size();
// Bytes needed for the longest formatted default: the fixed text without its conversion, plus 20
// for the number, plus 1 for the NUL, which the view's size leaves out.
constexpr std::size_t default_size(std::string_view format) {
    return format.size() - std::string_view("%" PRId64).size() + longest_number + 1;
}

// Sorted and unique, so the binary search finds exactly one row or none.
static_assert(std::ranges::adjacent_find(messages, std::ranges::greater_equal{}, &Message::code) == messages.end());
// Adding or removing a row stops the build here until the count is changed too, so a row can't be
// lost unnoticed.
static_assert(messages.size() == 41);
// The source must reach the compiler as UTF-8 and stay so in the object.
static_assert(sizeof("正常終了") == 13);
// What the header promises callers about buffer sizes.
static_assert(std::ranges::all_of(messages, [](const Message& m) {
    // The 1 is for the NUL. The longest English text, about the enabled contact check, has 75
    // bytes and so fills the limit of 76 exactly.
    return m.english.size() + 1 <= 76 && m.japanese.size() + 1 <= LCR_ERROR_STRING_SIZE;
}));
// English has 22 fixed bytes, so 22 + 20 + 1 = 43. Japanese has ten characters of three bytes and
// two parentheses, so 32 + 20 + 1 = 53.
static_assert(default_size(english_default) == 43 && default_size(japanese_default) == 53);
// Testing the Japanese default is enough, since the English one is shorter.
static_assert(default_size(japanese_default) <= LCR_ERROR_STRING_SIZE);

// The encoding after the dot plays no part; the texts are UTF-8 whatever it says.
bool japanese_selected() noexcept {
    // Only LANG is read; LC_ALL and LC_MESSAGES have no influence. An unset variable gives null
    // and so selects English.
    const char* lang = std::getenv("LANG");
    // Six characters are compared, dot included: "ja_JP.eucJP" selects Japanese, while a bare
    // "ja_JP" selects English.
    return lang != nullptr && std::strncmp(lang, "ja_JP.", 6) == 0;
}

// Returns the row for the code, or null when the table has none. It relies on the ascending order
// asserted above.
const Message* find_message(std::int64_t code) noexcept {
    const auto* row = std::ranges::lower_bound(messages, code, {}, &Message::code);
    // lower_bound gives the first row whose code is not less than the one sought, so a code lying
    // between two rows lands on the higher one and must be compared. The end test comes first
    // because the end can't be dereferenced.
    return row != messages.end() && row->code == code ? row : nullptr;
}

} // namespace

extern "C" {

VLCR_EXPORT std::int64_t LcrGetErrorString(std::int64_t ErrorCode, char* ErrorString) noexcept {
    // Tested before the code is looked up, so a null buffer gives this result for known and
    // unknown codes alike.
    if (ErrorString == nullptr) return LCR_E_BUFFER_ADDRESS;
    const bool japanese = japanese_selected();
    // An unknown code also ends in LCR_OK below, so the result doesn't tell a caller whether the
    // code had a row.
    if (const Message* row = find_message(ErrorCode)) {
        const std::string_view text = japanese ? row->japanese : row->english;
        std::memcpy(ErrorString, text.data(), text.size());
        // The copy above leaves out the NUL, which a view's size doesn't count.
        ErrorString[text.size()] = '\0';
        return LCR_OK;
    }
    // Formatted locally first: the caller's buffer gets the text and its NUL, and not one byte more.
    std::array<char, std::max(default_size(english_default), default_size(japanese_default))> text{};
    // The array has the larger default size, 53, so neither language is cut short, even with a
    // 20-character number.
    std::snprintf(text.data(), text.size(), japanese ? japanese_default : english_default, ErrorCode);
    std::memcpy(ErrorString, text.data(), std::strlen(text.data()) + 1);
    return LCR_OK;
}

} // extern "C"
