// Names each library the updater opens at run time, so that this program
// records them as needed.
#include <archive.h>
#include <sodium.h>

#include <cstdio>

int main()
{
    std::printf("%s\n%s\n", sodium_version_string(), archive_version_string());
    return 0;
}
