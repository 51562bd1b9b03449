// Linked with one layer whole and the layers below it: it builds only when
// the layer calls nothing above it.
int main() { return 0; }
