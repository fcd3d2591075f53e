// `vlcr --connect HOST:PORT`: get, set and measure through a running vlcr-scpi instead of the
// library, for a board that the server holds (the library would answer 20003). The settings
// travel as the selectors and numbers of the server's VLCR node, so they read and print as
// they do locally.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "settings.h"

namespace vlcr::tool {

// The address given with --connect, or nullptr when the commands use the library.
const std::string* connect_address();
void set_connect_address(std::string address);

// The code of a server's error entry (or of a message that ends with one): the library's code where the entry ends with it (the
// server writes "...; LcrSetLevel: <message> (20102)"), else the SCPI error number, which no
// library result can be (-100 and below); -1 for a text that names neither.
std::int64_t error_code(std::string_view entry);

// The server could not be reached, or refused a command: what() holds its SCPI error.
struct RemoteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Remote {
public:
    explicit Remote(const std::string& address);  // HOST:PORT, IPv6 in brackets
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    const std::string& address() const { return address_; }
    // The board's kind, the second field of *IDN?.
    std::string kind();
    // One line answered to a query message.
    std::string ask(std::string_view query);
    // Throws RemoteError naming `context` when the server queued an error.
    void check(std::string_view context);
    // Empties the server's error queue; the first entry ("-222,\"...\""), or "" when none.
    std::string take_errors();
    // The channel count the server serves.
    std::uint16_t channel_count();

    // A setting call of the settings table, on the VLCR node; throws RemoteError.
    void get(const SettingCall* call, std::uint16_t channel, CallValues& values);
    void set(const SettingCall* call, std::uint16_t channel, const CallValues& values);
    // Every setting of a channel, as read_settings gives them from the library; a setting
    // the server refused carries the code error_code() gives and the server's error.
    std::vector<SettingRead> read_settings(std::uint16_t channel);
    // A correction type's enable, as LcrGetCorrectionEnable gives it: the code is error_code()'s.
    std::int64_t correction_enabled(std::uint16_t channel, std::uint16_t type, std::uint16_t& enable);
    // READ? on a channel, with the frequency selector it was taken at; a failed reading
    // carries error_code() and the server's error.
    Reading read(std::uint16_t channel);

    // Throws RemoteError for a channel the server's board does not have: its :INST would be
    // refused and the rest of the message would run on the channel selected before.
    void check_channel(std::uint16_t channel);

private:
    void send(std::string_view message);
    std::string header(const SettingCall* call) const;

    std::string address_;
    int fd_ = -1;
    std::string pending_;
    std::optional<std::uint16_t> channels_;
};

}  // namespace vlcr::tool
