// The start-up floor that tools/bench-receipt.py measures beside the program: a C++ program
// that does nothing, linked to the C++ run time as the program is.
int main() { return 0; }
