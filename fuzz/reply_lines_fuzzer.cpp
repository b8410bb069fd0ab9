// reply_lines_fuzzer.cpp -- fuzz target: what a device sends on its control link, cut into lines
// as the reply reader's line client cuts it and parsed line by line, with the device settings and
// the parameter count carried from one line to the next as the reader carries them.
#include "device/tio_reply_parser.h"
#include "platform/tcp_client.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    TYI_SETTINGS mySettings;
    int32_t myParamCount = 0;
    size_t start = 0;
    // A line ends at LF, a CR right before it is dropped; a line over the client's limit fails
    // the read and so ends the reader. Bytes after the last LF are a line still on its way.
    while (const void* lf = std::memchr(bytes + start, '\n', size - start)) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - bytes);
        size_t length = end - start;
        if (length > TcpClient::kMaxLineBytes)
            break;
        if (length > 0 && bytes[start + length - 1] == '\r')
            --length;
        ParseReplyLine(QString::fromUtf8(bytes + start, static_cast<qsizetype>(length)), 3, mySettings, myParamCount);
        start = end + 1;
    }
    return 0;
}
