// Remeshes a generated grid of quads through the installed engine to its final phase and checks
// that the result is made of quads.
#include <gridlane/Interface.h>

#include <cstdio>

int main() {
    int const n = 4;               // n x n quads over a square whose diagonal is 100, as the engine likes
    float const side = 70.710678f;
    Gridlane::Interface engine;
    Gridlane::Parameters parameters;
    parameters.faceSize = 20.0f;
    engine.setParameters(parameters);
    engine.setNumVertices((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) engine.setVertexPosition(j * (n + 1) + i, side * i / n, side * j / n, 0.0f);
    engine.setNumFaces(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int const v = j * (n + 1) + i;
            engine.setQuadCorners(j * n + i, v, v + 1, v + n + 2, v + n + 1);
        }
    if (!engine.process(Gridlane::Interface::eFinalMesh)) {
        std::fprintf(stderr, "remeshing failed: %s\n", engine.getFailureReason());
        return 1;
    }
    int quads = 0;
    for (int f = 0; f < engine.getNumFaces(); ++f) quads += engine.getFaceSize(f) == 4 ? 1 : 0;
    std::printf("%d faces, %d of them quads\n", engine.getNumFaces(), quads);
    return engine.getNumFaces() > 0 && quads == engine.getNumFaces() ? 0 : 1;
}
