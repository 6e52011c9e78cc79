#include <cstdio>
int main() { std::puts("vorel"); return 0; }
