// Linked with every core library and nothing else; see CMakeLists.txt.
int main() {
    return 0;
}
