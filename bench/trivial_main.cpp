// The yardstick for start-up: a C++ program that prints one line and exits.
#include <cstdio>

int main()
{
    std::puts("trivial 1.0");
    return 0;
}
