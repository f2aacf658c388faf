// Command lines in the form the Windows process functions take them, split into words.
#include "platform/Child.h"

namespace mp::platform {

int splitCommandLine(const char* line, char* storage, int storageSize, char** words, int capacity) {
    int count = 0;
    int used = 0;
    const char* at = line;
    for (;;) {
        while (*at == ' ' || *at == '\t') ++at;
        if (*at == 0 || count == capacity) break;
        char* word = storage + used;
        bool quoted = false;
        while (*at && (quoted || (*at != ' ' && *at != '\t'))) {
            int slashes = 0;
            while (*at == '\\') {
                ++slashes;
                ++at;
            }
            if (*at == '"') {
                // 2n backslashes and a quote: n backslashes, the quote toggles; 2n+1: a literal quote.
                for (int i = 0; i < slashes / 2 && used < storageSize - 1; ++i) storage[used++] = '\\';
                if (slashes % 2) {
                    if (used < storageSize - 1) storage[used++] = '"';
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                for (int i = 0; i < slashes && used < storageSize - 1; ++i) storage[used++] = '\\';
                if (*at && (quoted || (*at != ' ' && *at != '\t'))) {
                    if (used < storageSize - 1) storage[used++] = *at;
                    ++at;
                }
            }
        }
        if (used >= storageSize) return count;
        storage[used++] = 0;
        words[count++] = word;
        if (used >= storageSize) break;
    }
    return count;
}

}  // namespace mp::platform
