// Delaunay triangulation of point sets in any dimension by incremental
// insertion (Bowyer-Watson), circumcentres by a least-squares solve through
// the singular value decomposition (so flat simplices still get one), and
// the location of points in simplices by barycentric coordinates.
//
// Owns the geometry over raw arrays: points are rows of n doubles, vertex
// indices are 0-based int32. Nothing is allocated; every table lives in the
// work space the caller hands over.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Doubles of scratch SolveLeastSquaresSvd needs in n dimensions.
int64_t CircumcentreScratchDoubles(int32_t n);

// The circumcentre (n doubles) of the n + 1 points (rows of points) whose
// indices are given: the minimum-norm least-squares solution of
// (P_p - P_q) c = (|P_p|^2 - |P_q|^2)/2 over every pair, singular values
// below n^2 s1 1.1102230246251565e-12 dropped. radius2 (may be null)
// receives |c - P_first|^2. false when the SVD did not converge.
bool SolveLeastSquaresSvd(const double* points, int32_t n, const int32_t* vertices, double* centre,
                          double* radius2, double* scratch);

// Results of DelaunayTriangulate: statuses the builtins pass on unchanged.
constexpr Status kDelaunayDone = kOk;
// The work space cannot hold the simplices or faces.
constexpr Status kDelaunayNoRoom = kErrDataOverflow;
// The break test said stop (see kernel_stop.h).
constexpr Status kDelaunayStopped = kCtlHalted;

// Simplices of a finished triangulation: count rows of n + 1 vertex
// indices (ascending in each row) inside the work space.
struct DelaunaySimplices {
  const int32_t* vertices = nullptr;
  int32_t count = 0;
};

// Doubles of work space below which DelaunayTriangulate refuses at once:
// the circumcentre scratch and room for m + n simplices.
int64_t DelaunayMinimumWork(int32_t m, int32_t n);

// Triangulates the m points of points (rows 0 .. m - 1; rows m .. m + n
// receive the super simplex, so the array holds m + n + 1 rows). hull (m
// bytes, may be null) flags the points that are vertices of simplices
// touching the super simplex, that is the points of the convex hull. The
// break test is asked after each point and within long cavity searches.
Status DelaunayTriangulate(double* points, int32_t m, int32_t n, double* work, int64_t workDoubles,
                           uint8_t* hull, DelaunaySimplices* out);

// Accepted slack of barycentric coordinates: a point on a shared face lies
// in the simplices on both sides (the first one listed wins).
constexpr double kBarycentricSlack = 1e-12;

// Doubles of scratch LocateInSimplex needs in n dimensions.
int64_t SimplexInverseScratchDoubles(int32_t n);

// The inverse of the (n + 1) x (n + 1) matrix whose column j is vertex j of
// the simplex with a 1 appended, into inverse ((n + 1)^2 doubles), by
// Gaussian elimination against the identity.
void InvertSimplexMatrix(const double* points, int32_t n, const int32_t* vertices, double* inverse,
                         double* scratch);

// The barycentric coordinates (n + 1) of query (n doubles) from the inverse;
// true when each lies in [-slack, 1 + slack].
bool BarycentricCoordinates(const double* inverse, int32_t n, const double* query,
                            double* coordinates);

}  // namespace kx
