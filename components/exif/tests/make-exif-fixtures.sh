#!/bin/sh
# Makes the EXIF test pictures with real tools: ImageMagick draws them, exiftool writes the
# IFD0, Exif, Interoperability, GPS and thumbnail (IFD1) tags, in both byte orders.
# Usage: make-exif-fixtures.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
convert=/usr/bin/convert

"$convert" -size 64x48 gradient:red-blue base.jpg
"$convert" -size 16x12 xc:green thumb.jpg
"$convert" -size 64x48 gradient:yellow-black -strip plain.jpg
"$convert" -size 8x6 xc:red -define tiff:endian=lsb -compress none ii.tif
"$convert" -size 8x6 xc:blue -define tiff:endian=msb -compress none mm.tif

# Tags of every directory. Numbers after '#' are written as stored numbers.
cat > tags.args <<'ARGS'
-EXIF:Make=Vellmar
-EXIF:Model=ZX 100 Pro
-EXIF:Orientation#=6
-EXIF:XResolution=72
-EXIF:YResolution=72
-EXIF:ResolutionUnit#=2
-EXIF:Software=fixture maker 1.0
-EXIF:ModifyDate=2024:01:02 03:04:05
-EXIF:Artist=Ana Bel
-EXIF:Copyright=(c) 2024 Vellmar
-EXIF:ImageDescription=Café in the rain, taken with a long description
-EXIF:YCbCrPositioning#=2
-EXIF:ExposureTime=1/60
-EXIF:FNumber=2.8
-EXIF:ExposureProgram#=3
-EXIF:ISO=200
-EXIF:ExifVersion=0220
-EXIF:DateTimeOriginal=2024:01:02 03:04:05
-EXIF:CreateDate=2024:01:02 03:04:06
-EXIF:ComponentsConfiguration#=1 2 3 0
-EXIF:CompressedBitsPerPixel=4
-EXIF:ShutterSpeedValue=1/60
-EXIF:ApertureValue=2.8
-EXIF:BrightnessValue=-1.5
-EXIF:ExposureCompensation=-2/3
-EXIF:MaxApertureValue=2.0
-EXIF:SubjectDistance=3.5
-EXIF:MeteringMode#=5
-EXIF:LightSource#=10
-EXIF:Flash#=25
-EXIF:FocalLength=7.5
-EXIF:SubjectArea#=32 24 10 8
-EXIF:UserComment=hello world
-EXIF:SubSecTime=123
-EXIF:FlashpixVersion=0100
-EXIF:ColorSpace#=65535
-EXIF:ExifImageWidth#=40000
-EXIF:ExifImageHeight#=48
-EXIF:FocalPlaneXResolution=4000
-EXIF:ExposureIndex=1/3000000000
-EXIF:FocalPlaneResolutionUnit#=3
-EXIF:SensingMethod#=2
-EXIF:FileSource#=3
-EXIF:SceneType#=1
-EXIF:CFAPattern#=2 2 0 1 1 2
-EXIF:CustomRendered#=0
-EXIF:ExposureMode#=2
-EXIF:WhiteBalance#=1
-EXIF:DigitalZoomRatio=1.5
-EXIF:FocalLengthIn35mmFormat#=35
-EXIF:SceneCaptureType#=3
-EXIF:GainControl#=4
-EXIF:Contrast#=1
-EXIF:Saturation#=2
-EXIF:Sharpness#=9
-EXIF:SubjectDistanceRange#=2
-EXIF:ImageUniqueID=0123456789abcdef0123456789abcdef
-EXIF:SerialNumber=SN-4711
-EXIF:InteropIndex=R98
-EXIF:GPSVersionID=2.3.0.0
-EXIF:GPSLatitudeRef=N
-EXIF:GPSLatitude=51.5
-EXIF:GPSLongitudeRef=W
-EXIF:GPSLongitude=0.125
-EXIF:GPSAltitudeRef#=1
-EXIF:GPSAltitude=35.25
-EXIF:GPSTimeStamp=12:34:56
-EXIF:GPSSatellites=7
-EXIF:GPSMapDatum=WGS-84
-EXIF:GPSDateStamp=2024:01:02
ARGS

for order in II MM; do
  lower=$(echo $order | tr A-Z a-z)
  cp base.jpg full-$lower.jpg
  # JPEG only: a LONG above 2^31 - 1 (it would spoil the TIFF files' own image width).
  exiftool -q -overwrite_original -ExifByteOrder=$order -@ tags.args \
    -IFD0:ImageWidth#=3000000000 "-ThumbnailImage<=thumb.jpg" full-$lower.jpg
  exiftool -q -overwrite_original -@ tags.args $lower.tif
done
rm -f base.jpg thumb.jpg tags.args
