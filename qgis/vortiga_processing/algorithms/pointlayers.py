"""Point layers through a grid and between the cadastral plane and UTM:
vortiga:gridshift, vortiga:cadastraltoutm and vortiga:utmtocadastral."""

from __future__ import annotations

from collections import Counter
from typing import Any

import numpy as np
from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsProcessing,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeatureSource,
    QgsProcessingFeedback,
    QgsProcessingOutputNumber,
    QgsProcessingParameterCrs,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
)

import pyvortiga as pv
from pyvortiga.gis import CRS_CODES, FALLBACK_ZONE
from pyvortiga.grid import is_roma40_shift

from ..common import (
    CRS_FAMILIES,
    ETRF2000_CRS,
    MOST_POINTS,
    POINTS_GROUP,
    ROMA40_CRS,
    ROMA40_GRID,
    UTM_ZONES,
    VortigaAlgorithm,
    enum_parameter,
    failure,
    grid_parameter,
    open_grid,
    tr,
    utm_crs,
    zone_chosen,
    zone_parameter,
)
from ..crs import cadastral_crs
from ..points import Carried, Transform, carry, output_fields, require_some, write

# UTM layers whose zone the reference system tells: RDN2008 east and north first, ETRS89,
# WGS84.
ZONE_OF_CRS = {
    **{f"EPSG:{c}": z for family in CRS_CODES.values() for z, c in family.items()},
    **{f"EPSG:{32600 + z}": z for z in UTM_ZONES},
}


class PointAlgorithm(VortigaAlgorithm):
    """A point layer in, the same features out with their points moved and a flag field."""

    GROUP = POINTS_GROUP
    INPUT = "INPUT"
    GRID = "GRID"
    OUTPUT = "OUTPUT"
    FLAG = "covered"
    INPUT_TITLE = "Point layer"

    def point_parameters(self, grid: str) -> None:
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.INPUT, tr(self.INPUT_TITLE), [QgsProcessing.TypeVectorPoint]
            )
        )
        grid_parameter(self, self.GRID, grid)

    def sink_parameter(self) -> None:
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Output")))
        self.addOutput(QgsProcessingOutputNumber("COVERED", tr("Points carried out")))
        self.addOutput(QgsProcessingOutputNumber("NOT_COVERED", tr("Points not carried out")))

    def grid(self, parameters: dict[str, Any], context: QgsProcessingContext) -> pv.Grid:
        return open_grid(self.parameterAsFile(parameters, self.GRID, context))

    @staticmethod
    def carry_points(
        source: QgsProcessingFeatureSource,
        grid: pv.Grid,
        transform: Transform,
        feedback: QgsProcessingFeedback,
    ) -> Carried:
        """Every point of the layer transformed; a layer the grid does not cover refused."""
        carried = carry(source, transform, feedback, tr("nothing was written"))
        require_some(carried, grid.path, source.sourceName())
        return carried

    def source(
        self, parameters: dict[str, Any], context: QgsProcessingContext
    ) -> QgsProcessingFeatureSource:
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        return source

    def finish(
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
        source: QgsProcessingFeatureSource,
        carried: Carried,
        crs: QgsCoordinateReferenceSystem,
    ) -> dict[str, Any]:
        """Make the output and write the features; the counts told and returned."""
        fields = output_fields(source, self.FLAG)
        sink, dest = self.parameterAsSink(
            parameters, self.OUTPUT, context, fields, source.wkbType(), crs
        )
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        covered = write(source, sink, carried, feedback)
        missed = len(carried.counts) - covered
        if missed:
            feedback.pushWarning(
                tr(
                    f"{missed} feature(s) not carried out: written without a geometry, "
                    f"{self.FLAG} false"
                )
            )
        feedback.setProgress(100)
        return {self.OUTPUT: dest, "COVERED": covered, "NOT_COVERED": missed}


class GridShift(PointAlgorithm):
    NAME = "gridshift"
    TITLE = "Shift points through an NTv2 grid"
    HELP = (
        "Shifts the points of a layer in longitude and latitude (degrees) through an NTv2 "
        "grid by bilinear interpolation, forward (from the grid's source system to its "
        "target, for a Roma 40 grid from Roma 40 to ETRF2000) or inverse. Every feature is "
        "kept with its attributes and a field 'covered' telling whether the grid covered all "
        "its points; a feature the grid does not cover is written without a geometry, never "
        "unshifted. A layer none of whose points the grid covers is refused.\n\n"
        "The layer's coordinates are taken as they are: they must be longitude and latitude. "
        "The output's reference system is the one given, else ETRF2000 (EPSG:6706) forward "
        "and Roma 40 (EPSG:4265) inverse for a Roma 40 grid, else the layer's own."
    )
    DIRECTION = "DIRECTION"
    TARGET_CRS = "TARGET_CRS"
    DIRECTIONS = ("Forward (source system to target)", "Inverse (target system to source)")

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        self.point_parameters("NTv2 grid (.gsb file)")
        enum_parameter(self, self.DIRECTION, "Direction", self.DIRECTIONS)
        self.addParameter(
            QgsProcessingParameterCrs(
                self.TARGET_CRS, tr("Reference system of the output"), optional=True
            )
        )
        self.sink_parameter()

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        source = self.source(parameters, context)
        if source.sourceCrs().isValid() and not source.sourceCrs().isGeographic():
            raise QgsProcessingException(
                tr(
                    f"The layer {source.sourceName()} is in {source.sourceCrs().authid()}, not "
                    "in longitude and latitude: reproject it to its geographic system first"
                )
            )
        inverse = self.parameterAsEnum(parameters, self.DIRECTION, context) == 1
        with self.grid(parameters, context) as grid:
            move = grid.inverse if inverse else grid.forward
            carried = self.carry_points(source, grid, move, feedback)
            crs = self.parameterAsCrs(parameters, self.TARGET_CRS, context)
            if not crs.isValid():
                crs = self.default_crs(grid, inverse, source)
        return self.finish(parameters, context, feedback, source, carried, crs)

    @staticmethod
    def default_crs(
        grid: pv.Grid, inverse: bool, source: QgsProcessingFeatureSource
    ) -> QgsCoordinateReferenceSystem:
        o = grid.overview
        if o is not None and is_roma40_shift(o.system_from, o.system_to):
            return QgsCoordinateReferenceSystem(ROMA40_CRS if inverse else ETRF2000_CRS)
        return source.sourceCrs()


class CadastralToUtm(PointAlgorithm):
    NAME = "cadastraltoutm"
    TITLE = "Cadastral plane to ETRF2000 / UTM"
    HELP = (
        "Carries points of the cadastral Cassini-Soldner plane (east and north in metres from "
        "the cadastral origin, as a CXF sheet writes them) to UTM on ETRF2000 (RDN2008) "
        "through a Roma 40 to ETRF2000 NTv2 grid, by the chain of the CXF conversion: Roma 40, "
        "the grid's shift, UTM. All points go to one zone, the zone of most of them unless "
        "one is chosen. A field 'covered' tells whether the grid covered each feature; one "
        "it does not cover is written without a geometry. The layer's coordinates are taken "
        "as they are, whatever its reference system says."
    )
    ZONE = "ZONE"
    CRS = "CRS"
    INPUT_TITLE = "Point layer in the cadastral plane (east, north, metres)"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        self.point_parameters(ROMA40_GRID)
        zone_parameter(self, self.ZONE, "UTM zone", MOST_POINTS)
        enum_parameter(self, self.CRS, "Reference system declared", [c[1] for c in CRS_FAMILIES])
        self.sink_parameter()
        self.addOutput(QgsProcessingOutputNumber("ZONE_USED", tr("UTM zone")))

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        source = self.source(parameters, context)
        zone = zone_chosen(self, parameters, self.ZONE, context)
        family = CRS_FAMILIES[self.parameterAsEnum(parameters, self.CRS, context)][0]
        with self.grid(parameters, context) as grid:

            def to_etrf2000(east: np.ndarray, north: np.ndarray) -> Any:
                return grid.forward(*pv.cassini_to_roma40(east, north))

            carried = self.carry_points(source, grid, to_etrf2000, feedback)
        carried.x, carried.y, zone = in_one_zone(carried.x, carried.y, carried.ok, zone)
        feedback.pushInfo(tr(f"UTM zone {zone}"))
        result = self.finish(parameters, context, feedback, source, carried, utm_crs(zone, family))
        return {**result, "ZONE_USED": zone}


def in_one_zone(
    lon: np.ndarray, lat: np.ndarray, ok: np.ndarray, zone: int | None
) -> tuple[np.ndarray, np.ndarray, int]:
    """UTM east and north of ETRF2000 points in one zone, the zone of most of them unless one
    is given; points of another zone projected in it by the same formulas, as the export
    does."""
    lon = np.where(ok, lon, np.nan)
    lat = np.where(ok, lat, np.nan)
    east, north, own = pv.utm(lon, lat)
    own = np.atleast_1d(own)
    if zone is None:
        votes = Counter(own[ok & (own != 0)].tolist())
        zone = votes.most_common(1)[0][0] if votes else FALLBACK_ZONE
    east, north = np.array(east, dtype=float), np.array(north, dtype=float)
    other = ok & (own != zone)
    if other.any():
        east[other], north[other], _ = pv.utm(lon[other], lat[other], zone)
    return east, north, int(zone)


class UtmToCadastral(PointAlgorithm):
    NAME = "utmtocadastral"
    TITLE = "ETRF2000 / UTM to the cadastral plane"
    HELP = (
        "Lays points in UTM on ETRF2000 (RDN2008), a GNSS survey for instance, onto the "
        "cadastral Cassini-Soldner plane of the unconverted sheets: east and north in metres "
        "from the cadastral origin, the inverse of the CXF conversion's chain through the "
        "Roma 40 to ETRF2000 NTv2 grid, so that a point converted forward comes back within "
        "micrometres. The UTM zone is the layer's (EPSG:7791-7793, 6707-6709, 25832-25834, "
        "32632-32634), else the one chosen, else told from each point. A field 'found' "
        "tells whether each feature was carried back (the grid covers it); one that was not "
        "is written without a geometry. The output declares the cadastral plane's custom "
        "reference system."
    )
    ZONE = "ZONE"
    FLAG = "found"
    INPUT_TITLE = "Point layer in UTM (east, north, metres)"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        self.point_parameters(ROMA40_GRID)
        zone_parameter(
            self, self.ZONE, "UTM zone of the points", "The layer's zone, else told from each point"
        )
        self.sink_parameter()

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        source = self.source(parameters, context)
        zone = zone_chosen(self, parameters, self.ZONE, context)
        zone = zone or ZONE_OF_CRS.get(source.sourceCrs().authid())
        feedback.pushInfo(tr(f"UTM zone {zone or 'told from each point'}"))
        with self.grid(parameters, context) as grid:

            def back(east: np.ndarray, north: np.ndarray) -> Any:
                try:
                    return pv.utm_to_cassini(east, north, grid, zone=zone)
                except ValueError as e:
                    raise failure(ValueError(f"{source.sourceName()}: {e}")) from None

            carried = self.carry_points(source, grid, back, feedback)
        return self.finish(parameters, context, feedback, source, carried, cadastral_crs())
