#include "tools/common/exact_name.h"

#include <QFile>

#include <cstring>

namespace tavrin {

bool carriedExactly(const QString& value, int argc, char** argv)
{
    const QByteArray bytes = QFile::encodeName(value);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // "--output=NAME" as well as "--output NAME".
        if (const char* eq = std::strchr(arg, '='); eq && arg[0] == '-' && bytes == QByteArray(eq + 1))
            return true;
        if (bytes == QByteArray(arg))
            return true;
    }
    return false;
}

}  // namespace tavrin
