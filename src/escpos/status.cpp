// The paper sensor's reply and the NETUM NT-861 buzzer settings.
#include "escpos/escpos.h"

namespace escpos {

PaperStatus DecodePaperStatus(uint8_t b) {
    PaperStatus s;
    s.Out = (b & 0x60) != 0;
    s.NearEnd = (b & 0x0C) != 0;
    s.Text = s.Out ? "paper out" : s.NearEnd ? "paper near end" : "paper ok";
    return s;
}

std::vector<NetumSetting> NetumBuzzer(bool on, bool idle) {
    using namespace std::string_literals;
    // Every NETUM setting starts with US ESC US; each row is the factory setting (on) or the
    // quiet one (off), the LED staying on.
    std::vector<NetumSetting> rows;
    if (on) {
        rows.push_back({"job-arrival alarm on (LED on)", "\x1F\x1B\x1F\xBC\x13\x14\x03\x0A\x00"s});
        rows.push_back({"cutter alarm on", "\x1F\x1B\x1F\xE0\x13\x14\x01\x04\x02\x03\x0A\x00"s});
        if (idle) rows.push_back({"idle reminder on", "\x1F\x1B\x1F\xE2\x13\x14\x01\x06\x0A\x14\x0A\x00"s});
    } else {
        rows.push_back({"job-arrival alarm off (LED on)", "\x1F\x1B\x1F\xBC\x13\x14\x02\x0A\x00"s});
        rows.push_back({"cutter alarm off", "\x1F\x1B\x1F\xE0\x13\x14\x00\x04\x02\x03\x0A\x00"s});
        if (idle) rows.push_back({"idle reminder off", "\x1F\x1B\x1F\xE2\x13\x14\x00\x06\x0A\x14\x0A\x00"s});
    }
    return rows;
}

}  // namespace escpos
