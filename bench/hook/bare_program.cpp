// The floor of the hook benchmark: a C++ program that starts and ends.
int main() { return 0; }
