#include <cstdio>

int main() {
    std::puts("vellumbra-demo: engine under construction");
    return 0;
}
