// Linked with one floor's library whole and only the floors below it: the link fails when the
// floor uses anything from a floor above.
int main() { return 0; }
